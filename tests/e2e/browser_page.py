"""Pages in Debian's headless Chromium: a loopback server of the test's own serves a page, the browser opens it, and
what the page posts back is what it showed."""
import http.server
import os
import queue
import shutil
import signal
import subprocess
import threading
import time

CHROMIUM = shutil.which("chromium-headless-shell")


class PageServer:
    """Serves the text page() makes at "/" (other paths get an empty answer) on the loopback port, and takes what
    the page posts back as shown."""

    def __init__(self, port, page):
        shown = queue.Queue()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.reply(page().encode() if self.path == "/" else b"")

            def do_POST(self):
                shown.put(self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode())
                self.reply(b"")

            def reply(self, body):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.shown = shown
        self.url = "http://127.0.0.1:%d/" % port
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def shown_text(self, profile):
        """Opens the page in the browser with the profile folder; the first thing the page posts (60 s at most)."""
        argv = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, self.url]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")
        browser = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            return self.shown.get(timeout=60)
        finally:
            # The whole group, so no helper process of the browser writes to its profile after the test.
            os.killpg(browser.pid, signal.SIGKILL)
            browser.wait(30)
            while True:
                try:
                    os.killpg(browser.pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
