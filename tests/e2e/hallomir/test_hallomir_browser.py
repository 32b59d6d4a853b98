"""The desktop service as the product's interface reaches it: the front end's own server reads the port and token
from the service's file in the user's runtime folder and hands them to its page; the page, in Debian's headless
Chromium, connects from an allowed origin, asks for the software information and shows the answer, which it posts
back to the test; from another origin it gets no socket."""
import json
import os
import sys
import unittest

from hallomir_service import Service, access_files

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from browser_page import CHROMIUM, PageServer  # noqa: E402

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


def running_service(runtime):
    """The port and token of a service of this user that runs, as a front end finds them: from the files."""
    for found in access_files(runtime):
        try:
            os.kill(found["pid"], 0)
            return found["port"], found["token"]
        except ProcessLookupError:
            pass
    raise AssertionError("no running service in " + runtime)


@unittest.skipUnless(CHROMIUM, "chromium-headless-shell is missing: run scripts/setup")
class BrowserTest(unittest.TestCase):
    def test_a_page_of_an_allowed_origin_becomes_main_and_others_get_no_socket(self):
        with Service(origins=["http://127.0.0.1:%d" % ALLOWED_PORT]) as service:
            def page():
                return PAGE % running_service(service.runtime)

            allowed, other = PageServer(ALLOWED_PORT, page), PageServer(FOREIGN_PORT, page)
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
