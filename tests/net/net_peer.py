#!/usr/bin/env python3
"""Loopback peer of the network tests.

Listens on two ephemeral ports of 127.0.0.1 and prints "ports <script> <http>" on one line:

  script  Each accepted connection runs the next script armed through standard input:
          it checks the exact bytes it receives and answers with fixed bytes, slowly,
          closes mid-message or never answers.
  http    Python's http.server (HTTP/1.1 with keep-alive; per path below).

Commands on standard input, one per line (answers on standard output, one line each):

  script <step> <step> ...   arms the next script connection; answers "armed"
  wait                       waits for the oldest armed script to end; answers
                             "ok <hex of the bytes kept>" or "fail <reason>"
  connections                the number of connections the http server accepted
  cookies <hex>              parses the header lines of <hex> ("Set-Cookie: ..." and
                             "Cookie: ...") with http.cookies; answers "ok" and one
                             "<name hex>:<value hex>:<path hex or ->" per cookie, in order
  quit                       (or the end of input) ends the peer

Script steps:

  expect:<hex>    reads exactly these bytes; anything else fails the script
  read:<n>        reads n bytes and keeps them
  head            reads up to and including the first empty line (CR LF CR LF), keeps it
  send:<hex>      sends the bytes at once
  slow:<hex>      sends them one byte at a time, 2 ms apart
  sleep:<ms>      waits
  close           closes the connection now (the rest of the script is dropped)
  hold            keeps the connection open, answering nothing, until the client closes;
                  keeps what arrives
  drain           reads until the client closes, keeps everything
  eof             the client must close now without sending more

HTTP paths (GET, HEAD, POST, PUT, DELETE):

  /len/<n>               200, a body of n bytes "0123456789" repeated, Content-Length
  /chunked/<a,b,...>     200, chunked body of pieces of those sizes (same pattern)
  /close/<n>             as /len but "Connection: close" and the connection ends
  /v10/<n>               as /len but the answer is HTTP/1.0 and the connection ends
  /echo...               200, a JSON text of what http.server parsed: method, path,
                         version, headers (a list of [name, value]), body (latin-1)
  /cookies               200 with the Set-Cookie lines given in the query as
                         ?c=<urlencoded line>&c=...
"""
import http.cookies
import http.server
import json
import socket
import socketserver
import sys
import threading
import time
import urllib.parse
import queue

TIMEOUT = 30
PATTERN = b"0123456789"


def pattern(n):
    return (PATTERN * (n // len(PATTERN) + 1))[:n]


class ScriptFailure(Exception):
    pass


def recv_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise ScriptFailure(f"closed after {len(data)} of {n} bytes: {bytes(data).hex()}")
        data.extend(piece)
    return bytes(data)


def run_script(conn, steps):
    kept = bytearray()
    conn.settimeout(TIMEOUT)
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    for step in steps:
        name, _, arg = step.partition(":")
        if name == "expect":
            want = bytes.fromhex(arg)
            got = recv_exact(conn, len(want))
            if got != want:
                raise ScriptFailure(f"expected {want.hex()} got {got.hex()}")
        elif name == "read":
            kept.extend(recv_exact(conn, int(arg)))
        elif name == "head":
            data = bytearray()
            while not data.endswith(b"\r\n\r\n"):
                piece = conn.recv(1)
                if not piece:
                    raise ScriptFailure(f"closed inside a head: {bytes(data).hex()}")
                data.extend(piece)
            kept.extend(data)
        elif name == "send":
            conn.sendall(bytes.fromhex(arg))
        elif name == "slow":
            for b in bytes.fromhex(arg):
                conn.sendall(bytes([b]))
                time.sleep(0.002)
        elif name == "sleep":
            time.sleep(int(arg) / 1000.0)
        elif name == "close":
            break
        elif name in ("hold", "drain"):
            while True:
                piece = conn.recv(65536)
                if not piece:
                    break
                kept.extend(piece)
        elif name == "eof":
            piece = conn.recv(1)
            if piece:
                raise ScriptFailure(f"expected the end, got {piece.hex()}")
        else:
            raise ScriptFailure(f"unknown step {step}")
    return bytes(kept)


class ScriptServer:
    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.armed = queue.Queue()
        self.results = queue.Queue()
        threading.Thread(target=self.accept_loop, daemon=True).start()

    def accept_loop(self):
        while True:
            conn, _ = self.listener.accept()
            steps = self.armed.get()
            threading.Thread(target=self.serve, args=(conn, steps), daemon=True).start()

    def serve(self, conn, steps):
        try:
            kept = run_script(conn, steps)
            self.results.put("ok " + kept.hex())
        except (ScriptFailure, OSError) as e:
            self.results.put(f"fail {e}")
        finally:
            conn.close()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def body(self):
        length = self.headers.get("Content-Length")
        if length is not None:
            return self.rfile.read(int(length))
        if "chunked" in self.headers.get("Transfer-Encoding", "").lower():
            data = bytearray()
            while True:
                size = int(self.rfile.readline().split(b";")[0], 16)
                if size == 0:
                    self.rfile.readline()
                    return bytes(data)
                data.extend(self.rfile.read(size))
                self.rfile.readline()
        return b""

    def answer(self, status, body, headers=(), version=None, head=False):
        if version:
            self.protocol_version = version
            self.close_connection = True
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if not head and body:
            self.wfile.write(body)

    def serve(self, head=False):
        request_body = self.body()
        parts = urllib.parse.urlsplit(self.path)
        segments = parts.path.strip("/").split("/")
        kind = segments[0]
        arg = segments[1] if len(segments) > 1 else ""
        if kind == "len":
            data = pattern(int(arg))
            self.answer(200, data, [("Content-Length", str(len(data)))], head=head)
        elif kind == "close":
            data = pattern(int(arg))
            self.close_connection = True
            self.answer(200, data, [("Content-Length", str(len(data))), ("Connection", "close")], head=head)
        elif kind == "v10":
            data = pattern(int(arg))
            self.answer(200, data, [("Content-Length", str(len(data)))], version="HTTP/1.0", head=head)
        elif kind == "chunked":
            sizes = [int(s) for s in arg.split(",") if s]
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for size in sizes:
                self.wfile.write(b"%x\r\n" % size + pattern(size) + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        elif kind == "echo":
            report = {
                "method": self.command,
                "path": self.path,
                "version": self.request_version,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": request_body.decode("latin-1"),
            }
            data = json.dumps(report).encode()
            self.answer(200, data, [("Content-Length", str(len(data))), ("Content-Type", "application/json")], head=head)
        elif kind == "cookies":
            lines = urllib.parse.parse_qs(parts.query).get("c", [])
            self.answer(200, b"", [("Set-Cookie", line) for line in lines] + [("Content-Length", "0")], head=head)
        else:
            self.answer(404, b"nothing here", [("Content-Length", "12")], head=head)

    def do_GET(self):
        self.serve()

    def do_POST(self):
        self.serve()

    def do_PUT(self):
        self.serve()

    def do_DELETE(self):
        self.serve()

    def do_HEAD(self):
        self.serve(head=True)


class CountingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    connections = 0

    def get_request(self):
        conn, address = super().get_request()
        CountingServer.connections += 1
        return conn, address


def parse_cookies(text):
    found = []
    for line in text.split("\r\n"):
        for key in ("Set-Cookie: ", "Cookie: "):
            if line.startswith(key):
                jar = http.cookies.SimpleCookie()
                try:
                    jar.load(line[len(key):])
                except http.cookies.CookieError:
                    continue
                for name, morsel in jar.items():
                    path = morsel["path"]
                    found.append(name.encode().hex() + ":" + morsel.coded_value.encode().hex() + ":" +
                                 (path.encode().hex() if path else "-"))
    return " ".join(["ok"] + found)


def main():
    scripts = ScriptServer()
    web = CountingServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=web.serve_forever, daemon=True).start()
    print(f"ports {scripts.port} {web.server_address[1]}", flush=True)
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "script":
            scripts.armed.put(words[1:])
            print("armed", flush=True)
        elif words[0] == "wait":
            try:
                print(scripts.results.get(timeout=TIMEOUT * 2), flush=True)
            except queue.Empty:
                print("fail no script ended", flush=True)
        elif words[0] == "cookies":
            text = bytes.fromhex(words[1] if len(words) > 1 else "").decode("latin-1")
            print(parse_cookies(text), flush=True)
        elif words[0] == "connections":
            print(CountingServer.connections, flush=True)
        elif words[0] == "quit":
            break
    return 0


if __name__ == "__main__":
    sys.exit(main())
