"""A loopback stand-in for the maker's device lookup: checks each request's signature with the key, records
every request (also as JSON lines in a log file when one is named) and answers with the reply set, or never
(hang) or not at all (closed)."""
import hashlib
import http.server
import json
import threading
import urllib.parse

PATH = "/api/client?type=1101&action=finddev"
KEY = "0123456789abcdefghijklmnopqrstuv"


def expected_body(pairs, key=KEY):
    """The body the library sends for (vendor, product) pairs in order, with its hash."""
    rest = "vids=%s&pids=%s&names=%s&params=%s&os=1&bit=1&mac=00:00:00:00:00:00" % (
        ",".join(v for v, _ in pairs), ",".join(p for _, p in pairs), ",".join("name" for _ in pairs),
        ",".join("A" for _ in pairs))
    return rest + "&hash=" + hashlib.md5((rest + key).encode()).hexdigest().upper()


class DeviceLookup:
    def __init__(self, reply=None, key=KEY, log=None):
        self.reply = reply if reply is not None else {"code": 1, "data": []}
        self.key = key
        self.log = log
        self.requests = []
        self.released = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("latin-1")
                rest, _, digest = body.rpartition("&hash=")
                record = {"path": self.path, "body": body,
                          "signed": digest == hashlib.md5((rest + owner.key).encode()).hexdigest().upper(),
                          "pairs": list(map(list, zip(*(urllib.parse.parse_qs(rest).get(k, [""])[0].split(",")
                                                        for k in ("vids", "pids")))))}
                owner.requests.append(record)
                if owner.log:
                    with open(owner.log, "a", encoding="utf-8") as f:
                        f.write(json.dumps(record) + "\n")
                if owner.reply == "hang":
                    owner.released.wait(60)
                    return
                if owner.reply == "closed":
                    return
                reply = owner.reply if isinstance(owner.reply, str) else json.dumps(owner.reply)
                data = reply.encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.released.set()
        self.server.shutdown()
        self.server.server_close()
