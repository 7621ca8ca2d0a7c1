#!/usr/bin/env python3
"""Points the demo client at the demo server: writes the user service's address and port (and a
local mapping folder when none is set) into the client's private registry file.

  demo-settings.py REGISTRY_FILE PORT MAPPING_FOLDER
"""
import os, sys

# The registry file writes a key path with its backslashes doubled.
SECTION = "[Software\\\\ORVANTE KMS_CLIENT\\\\Velkor网络知识文件管理\\\\Settings]"


def main():
    path, port, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    lines = open(path, encoding="utf-8").read().splitlines() if os.path.exists(path) else []
    values = {"ServerIpAddr": "s:127.0.0.1", "ServerPort": "s:" + port}
    out, inside, have_folder = [], False, False
    for line in lines:
        if line.startswith("["):
            inside = line.lower() == SECTION.lower()
        elif inside and line.split("=", 1)[0] in values:
            continue
        elif inside and line.startswith("ServerToLocPath="):
            have_folder = True
        out.append(line)
    if SECTION.lower() not in (l.lower() for l in out):
        out.append(SECTION)
    at = [l.lower() for l in out].index(SECTION.lower()) + 1
    new = [f"{k}={v}" for k, v in values.items()]
    if not have_folder:
        new.append("ServerToLocPath=s:" + folder.rstrip("/") + "/")
    out[at:at] = new
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    os.replace(tmp, path)


if __name__ == "__main__":
    main()
