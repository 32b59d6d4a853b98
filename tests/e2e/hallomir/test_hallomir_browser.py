"""The desktop service as the product's interface reaches it: the front end's own server reads the port and token
from the service's file in the user's runtime folder and hands them to its page; the page, in Debian's headless
Chromium, connects from an allowed origin, asks for the software information and shows the answer, which it posts
back to the test; from another origin it gets no socket."""
import http.server
import json
import os
import queue
import shutil
import signal
import subprocess
import threading
import time
import unittest

from hallomir_service import Service, access_files

ALLOWED_PORT = 8000
FOREIGN_PORT = 8001
PAGE = """<!doctype html><html><body><pre id="out">waiting</pre><script>
const out = document.getElementById('out');
const show = (text) => { out.textContent = text; fetch('/shown', {method: 'POST', body: out.textContent}); };
const ws = new WebSocket('ws://127.0.0.1:%d/?token=%s');
ws.onopen = () => ws.send(JSON.stringify({K: 'GetSoftwareInfo', V: {IDs: [169]}}));
ws.onmessage = (event) => { show('answer:' + event.data); ws.close(); };
ws.onerror = () => show('no socket');
</script></body></html>
"""
CHROMIUM = shutil.which("chromium-headless-shell")


def running_service(runtime):
    """The port and token of a service of this user that runs, as a front end finds them: from the files."""
    for found in access_files(runtime):
        try:
            os.kill(found["pid"], 0)
            return found["port"], found["token"]
        except ProcessLookupError:
            pass
    raise AssertionError("no running service in " + runtime)


class PageServer:
    """The front end's server: serves the page for the service it finds in the runtime folder, on a port, and takes
    what the page posts back as shown."""

    def __init__(self, port, runtime):
        shown = queue.Queue()

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.reply((PAGE % running_service(runtime)).encode() if self.path == "/" else b"")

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
        """Opens the page in the browser; what it shows once its socket has answered or failed."""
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


@unittest.skipUnless(CHROMIUM, "chromium-headless-shell is missing: run scripts/setup")
class BrowserTest(unittest.TestCase):
    def test_a_page_of_an_allowed_origin_becomes_main_and_others_get_no_socket(self):
        with Service(origins=["http://127.0.0.1:%d" % ALLOWED_PORT]) as service:
            allowed, other = PageServer(ALLOWED_PORT, service.runtime), PageServer(FOREIGN_PORT, service.runtime)
            try:
                foreign = other.shown_text(os.path.join(service.dir, "profile-foreign"))
                self.assertEqual(foreign, "no socket")
                self.assertIsNone(service.process.poll())
                self.assertIn("upgrade refused (403): origin not allowed", service.log())
                self.assertEqual(service.launches(), [])

                shown = allowed.shown_text(os.path.join(service.dir, "profile"))
                self.assertTrue(shown.startswith("answer:"), shown)
                answer = json.loads(shown[len("answer:"):])
                self.assertEqual(answer["K"], "ResponseGetSoftwareInfo")
                self.assertEqual(answer["V"][0]["AppID"], 169)
                self.assertEqual(answer["V"][0]["Name"], "Orlinde")
                # The page closed its socket: the service ends.
                self.assertEqual(service.wait_exit(), 0)
                self.assertEqual(len(service.launches()), 1)
            finally:
                allowed.close()
                other.close()


if __name__ == "__main__":
    unittest.main()
