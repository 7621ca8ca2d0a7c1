#!/usr/bin/env python3
"""A small HTTP(S) server for the update tests: serves the files below --root, logs every request
path to --log, and misbehaves on demand through the JSON file <root>/.rules.json, read per request:
{"/path": {"status": 404}}          answer with that status (and a short body)
{"/path": {"cut": 100}}             announce the whole length, send 100 bytes, close
{"/path": {"nolength": true}}       no Content-Length; the end of the body is the close
{"/path": {"length": 5}}            announce this length whatever the file holds
{"/path": {"delay": 0.05}}          pause this long between 8 KiB pieces
"""
import argparse
import json
import os
import ssl
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
log_lock = threading.Lock()


def rules_for(path):
    try:
        with open(os.path.join(args.root, ".rules.json"), encoding="utf-8") as f:
            return json.load(f).get(path, {})
    except (OSError, ValueError):
        return {}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, fmt, *a):
        pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        with log_lock, open(args.log, "a", encoding="utf-8") as log:
            log.write(path + "\n")
        rule = rules_for(path)
        status = rule.get("status", 200)
        local = os.path.normpath(os.path.join(args.root, urllib.parse.unquote(path).lstrip("/")))
        if status == 200 and (not local.startswith(os.path.abspath(args.root) + os.sep) or not os.path.isfile(local)):
            status = 404
        if status != 200:
            body = b"no such file\n"
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with open(local, "rb") as f:
            data = f.read()
        self.send_response(200)
        if not rule.get("nolength"):
            self.send_header("Content-Length", str(rule.get("length", len(data))))
        self.send_header("Last-Modified", self.date_time_string(int(os.path.getmtime(local))))
        self.end_headers()
        if "cut" in rule:
            data = data[: rule["cut"]]
        delay = rule.get("delay", 0)
        for i in range(0, len(data), 8192):
            self.wfile.write(data[i:i + 8192])
            self.wfile.flush()
            if delay:
                time.sleep(delay)


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    args = p.parse_args()
    args.root = os.path.abspath(args.root)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.serve_forever()


if __name__ == "__main__":
    main()
