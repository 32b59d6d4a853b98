# Baseline for the HTTP serving bench: the standard library's http.server, answering byte ranges.
import functools
import http.server
import os
import sys


class RangeHandler(http.server.SimpleHTTPRequestHandler):
    def send_head(self):
        value = self.headers.get("Range")
        if not value or not value.startswith("bytes="):
            return super().send_head()
        source = open(self.translate_path(self.path), "rb")
        size = os.fstat(source.fileno()).st_size
        start = int(value[6:].split("-")[0] or 0)
        source.seek(start)
        self.send_response(206)
        self.send_header("Content-Length", str(size - start))
        self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        self.end_headers()
        return source

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    handler = functools.partial(RangeHandler, directory=sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()
