#!/usr/bin/env python3
"""Test server of the HTTP library's suites: HTTP/1.1 on 127.0.0.1, with TLS
when given a certificate. It prints its port, then serves until killed, and
appends one JSON line per request to the log: what arrived on the wire
(method, path, version, header fields in order, body digest and length, the
chunk sizes of a chunked body, whether the body was complete).

Paths: /echo (200, the record as body), /slow?ms=N (replies after N ms),
/auth (Basic user:password from the command line, else 401),
/auth-always (401 with a Basic challenge), /redirect
(302 to /echo; ?code=N&to=URL for another status or target), /redirect-ftp
(302 to an ftp URL), /status/N.
"""
import argparse
import base64
import hashlib
import http.server
import json
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def read_body(self):
        te = self.headers.get("Transfer-Encoding", "")
        if te.lower() == "chunked":
            chunks, data = [], b""
            while True:
                line = self.rfile.readline(100)
                if not line.endswith(b"\r\n"):
                    return data, chunks, False
                try:
                    size = int(line.split(b";")[0].strip(), 16)
                except ValueError:
                    return data, chunks, False
                if size == 0:
                    self.rfile.readline(100)
                    return data, chunks, True
                piece = self.rfile.read(size)
                if len(piece) != size or self.rfile.read(2) != b"\r\n":
                    return data + piece, chunks, False
                chunks.append(size)
                data += piece
        n = int(self.headers.get("Content-Length", "0") or "0")
        data = self.rfile.read(n) if n else b""
        return data, None, len(data) == n

    def serve(self):
        body, chunks, complete = self.read_body()
        record = {
            "method": self.command,
            "path": self.path,
            "version": self.request_version,
            "headers": [[k, v] for k, v in self.headers.items()],
            "sha256": hashlib.sha256(body).hexdigest(),
            "length": len(body),
            "chunks": chunks,
            "complete": complete,
        }
        # The log is one tab-separated line per request, easy to read in C++:
        # method, path, version, sha256, length, chunk sizes ("-" when not
        # chunked), complete (1/0), then "name: value" fields.
        line = "\t".join([
            self.command, self.path, self.request_version, record["sha256"], str(len(body)),
            "-" if chunks is None else ",".join(str(c) for c in chunks), "1" if complete else "0",
        ] + ["%s: %s" % (k, v) for k, v in self.headers.items()])
        with LOCK:
            with open(self.server.log, "a") as f:
                f.write(line + "\n")
        url = urllib.parse.urlparse(self.path)
        query = urllib.parse.parse_qs(url.query)
        if url.path == "/slow":
            time.sleep(int(query.get("ms", ["1000"])[0]) / 1000.0)
        status, extra, payload = 200, [], json.dumps(record).encode()
        if url.path == "/auth-always":
            status, payload = 401, b"denied"
            extra = [("WWW-Authenticate", 'Basic realm="printer"')]
        elif url.path == "/auth":
            expected = "Basic " + base64.b64encode(self.server.credentials.encode()).decode()
            if self.headers.get("Authorization") != expected:
                status, payload = 401, b"denied"
                extra = [("WWW-Authenticate", 'Basic realm="printer"')]
            else:
                payload = b"welcome"
        elif url.path == "/redirect":
            # ?code=N&to=URL picks the redirect's status and target.
            status = int(query.get("code", ["302"])[0])
            extra = [("Location", query.get("to", ["/echo"])[0])]
        elif url.path == "/redirect-ftp":
            status, extra = 302, [("Location", "ftp://127.0.0.1/file")]
        elif url.path.startswith("/status/"):
            status = int(url.path.split("/")[2])
        self.send_response(status)
        self.send_header("X-Test", "yes")
        self.send_header("X-Multi", "one")
        self.send_header("X-Multi", "two")
        for k, v in extra:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    def __getattr__(self, name):
        if name.startswith("do_"):
            return self.serve
        raise AttributeError(name)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and cut connections are part of the tests


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--log", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--credentials", default="user:secret")
    a = p.parse_args()
    server = Server(("127.0.0.1", 0), Handler)
    server.log = a.log
    server.credentials = a.credentials
    if a.cert:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(a.cert, a.key)
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
