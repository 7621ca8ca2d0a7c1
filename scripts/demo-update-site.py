#!/usr/bin/env python3
"""Sets up the demo's update site: a signing key and a TLS certificate made here, a signed update list
that announces 4.70 with one new help page, the updater the client may fetch, and the client's
"Update" settings pointing at the site (the check runs once a day, so the last check date is cleared).

  demo-update-site.py REGISTRY_FILE SITE_FOLDER PORT PROGRAM_FOLDER
"""
import base64, hashlib, os, shutil, subprocess, sys

SECTION = "[Software\\\\ORVANTE KMS_CLIENT\\\\Velkor网络知识文件管理\\\\Update]"


def escape(value):
    # The registry file's escapes for characters that would end a value or a line.
    return (value.replace("\\", "\\\\").replace("\n", "\\n").replace("\r", "\\r")
            .replace("=", "\\e").replace("[", "\\b"))


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def main():
    registry, site, port, programs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    shutil.rmtree(site, ignore_errors=True)
    os.makedirs(site + "/root/NetUpload/4.00/Help_Net")
    os.makedirs(site + "/root/Download")
    key, cert, tls_key = site + "/signing.pem", site + "/site.crt", site + "/site.key"
    run("openssl", "genpkey", "-algorithm", "ed25519", "-out", key)
    der = subprocess.run(["openssl", "pkey", "-in", key, "-pubout", "-outform", "DER"], check=True,
                         capture_output=True).stdout
    public_key = base64.b64encode(der[-32:]).decode()
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", tls_key, "-out", cert,
        "-days", "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")

    page = "<html><body><h1>4.70</h1><p>演示更新: 新的帮助页。</p></body></html>\n".encode("utf-8")
    open(site + "/root/NetUpload/4.00/Help_Net/whatsnew.htm", "wb").write(page)
    updater = open(programs + "/UpdateVelkorWU", "rb").read()
    open(site + "/root/Download/UpdateVelkorWU.exe", "wb").write(updater)
    lines = [
        "VERSION=4.70",
        "UPDATER SHA256:%s=UpdateVelkorWU" % hashlib.sha256(updater).hexdigest(),
        "DOWNLOAD SHA256:%s=Help_Net/whatsnew.htm" % hashlib.sha256(page).hexdigest(),
        "UPLOADDES=demo update: one new help page",
    ]
    listing = ("\r\n".join(lines) + "\r\n").encode("ascii")
    open(site + "/root/NetUpload/4.00.txt", "wb").write(listing)
    signature = subprocess.run(["openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key,
                                "-in", site + "/root/NetUpload/4.00.txt"], check=True, capture_output=True).stdout
    open(site + "/root/NetUpload/4.00.txt.sig", "w").write(base64.b64encode(signature).decode() + "\n")

    values = {"UpdateHost": "localhost:" + port, "UpdateCaFile": cert, "UpdatePublicKey": public_key,
              "UpdateDate": ""}
    lines = open(registry, encoding="utf-8").read().splitlines() if os.path.exists(registry) else []
    out, inside = [], False
    for line in lines:
        if line.startswith("["):
            inside = line.lower() == SECTION.lower()
        elif inside and line.split("=", 1)[0] in values:
            continue
        out.append(line)
    if SECTION.lower() not in (l.lower() for l in out):
        out.append(SECTION)
    at = [l.lower() for l in out].index(SECTION.lower()) + 1
    out[at:at] = ["%s=s:%s" % (k, escape(v)) for k, v in values.items()]
    with open(registry + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(registry + ".tmp", registry)


if __name__ == "__main__":
    main()
