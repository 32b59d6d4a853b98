#!/usr/bin/env python3
"""Scripted loopback HTTP server for the HTTP client tests; prints its port on the first line."""
import http.server
import socketserver
import sys
import threading
import time

# Most bytes an "endless" answer sends: a few MB past the caps the tests set.
ENDLESS_BYTES = 4 * 1024 * 1024
# Port of a second server, for redirects to another port.
OTHER_PORT = [0]


def payload(n):
    return bytes((i * 7 + 3) % 251 for i in range(n))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def request_head(self):
        lines = [self.requestline] + ["%s: %s" % (k, v) for k, v in self.headers.items()]
        return ("\n".join(lines) + "\n").encode()

    def read_body(self):
        n = int(self.headers.get("Content-Length", "0"))
        return self.rfile.read(n) if n else b""

    def do_GET(self):
        p = self.path
        if p.startswith("/ok/"):
            self.reply(200, payload(int(p[4:])))
        elif p == "/range":
            body = payload(100)
            self.reply(206, body, [("Content-Range", "bytes 0-99/100")])
        elif p == "/redirect-ok":
            self.reply(302, b"moved" * 30, [("Location", "/ok/5000")])
        elif p == "/redirect-404":
            self.reply(302, b"moved", [("Location", "/missing")])
        elif p == "/redirect-301":
            self.reply(301, b"", [("Location", "/ok/10")])
        elif p == "/loop":
            self.reply(302, b"", [("Location", "/loop")])
        elif p == "/redirect-away":
            self.reply(302, b"", [("Location", "http://127.0.0.1:%d/ok/10" % OTHER_PORT[0])])
        elif p == "/broken":
            # announces 1000 bytes, sends 100, then drops the connection
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(payload(100))
            self.wfile.flush()
            self.close_connection = True
            self.connection.shutdown(2)
        elif p == "/missing":
            self.reply(404, b"<html><body>not found</body></html>", [("Content-Type", "text/html")])
        elif p == "/head":
            self.reply(200, self.request_head())
        elif p == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = payload(3000)
            for i in range(0, len(data), 1000):
                part = data[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        elif p == "/slow":
            self.trickle(0.1)
        elif p == "/range-short":
            # a partial answer announcing 1000 bytes by its range alone, ending after 500
            self.send_response(206)
            self.send_header("Content-Range", "bytes 0-999/1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload(500))
            self.close_connection = True
        elif p == "/range-endless":
            # the same announcement, then far more than announced
            self.send_response(206)
            self.send_header("Content-Range", "bytes 0-999/1000")
            self.send_header("Connection", "close")
            self.end_headers()
            self.endless()
        elif p == "/silent":
            # headers, then no data at all
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
        else:
            self.reply(404)

    def trickle(self, pause):
        """Announces 1000 bytes, then sends one byte every pause seconds."""
        self.send_response(200)
        self.send_header("Content-Length", "1000")
        self.end_headers()
        try:
            for _ in range(1000):
                self.wfile.write(b"x")
                self.wfile.flush()
                time.sleep(pause)
        except OSError:
            pass

    def endless(self):
        try:
            block = b"e" * 65536
            for _ in range(ENDLESS_BYTES // len(block)):
                self.wfile.write(block)
        except OSError:
            pass
        self.close_connection = True

    def do_POST(self):
        p = self.path
        if p == "/endless":
            # an answer without a length that goes on past every cap
            self.read_body()
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.endless()
        elif p == "/drip":
            self.read_body()
            self.trickle(0.2)
        elif p == "/redirect-away":
            self.read_body()
            self.reply(302, b"", [("Location", "http://127.0.0.1:%d/ok/10" % OTHER_PORT[0])])
        elif p == "/echo":
            self.reply(200, self.read_body())
        elif p == "/loop":
            self.read_body()
            self.reply(302, b"", [("Location", "/loop")])
        elif p == "/head":
            body = self.read_body()
            self.reply(200, self.request_head() + b"body=" + body)
        elif p == "/refuse":
            self.read_body()
            self.reply(500, b"refused")
        elif p == "/silent":
            self.read_body()
            time.sleep(30)
        elif p == "/slow-sink":
            # reads the body in small bits
            n = int(self.headers.get("Content-Length", "0"))
            try:
                while n > 0:
                    got = self.rfile.read(min(n, 1024))
                    if not got:
                        break
                    n -= len(got)
                    time.sleep(0.1)
                self.reply(200, b"done")
            except OSError:
                pass
        else:
            self.reply(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    other = Server(("127.0.0.1", 0), Handler)
    OTHER_PORT[0] = other.server_address[1]
    threading.Thread(target=other.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
