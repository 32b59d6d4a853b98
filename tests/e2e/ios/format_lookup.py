"""A loopback stand-in for the maker's thumbnail-format lookup: records every request and answers the reply set."""
import http.server
import json
import threading
import time


class FormatLookup:
    def __init__(self, reply=None, delay=0.0):
        self.reply = reply if reply is not None else {"status": 1, "data": []}
        self.delay = delay
        self.requests = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode("latin-1")
                owner.requests.append({"path": self.path, "type": self.headers.get("Content-Type"), "body": body})
                time.sleep(owner.delay)
                reply = owner.reply if isinstance(owner.reply, (bytes, str)) else json.dumps(owner.reply)
                data = reply.encode() if isinstance(reply, str) else reply
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def Row(self, format_id, width=120, height=90, vertical=0, horizontal=0, block=None, apple_width=None,
            apple_height=None):
        return {"formatID": format_id, "width": width, "height": height, "verticalPadding": vertical,
                "horizontalPadding": horizontal, "thmbBlockSize": width * height * 2 if block is None else block,
                "appleWidth": width if apple_width is None else apple_width,
                "appleHeight": height if apple_height is None else apple_height}

    def close(self):
        self.server.shutdown()
        self.server.server_close()
