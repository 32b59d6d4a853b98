"""Real players against the device's media server through the sample host and a simulated iPhone: ffmpeg copies a
60 s clip whole and from 45 s frame for frame as from the phone's file, under three names; ffprobe reads its length;
curl on one connection gets HEAD, whole, suffix, closed, lower-case, several and refused ranges, each body as long as
its Content-Length; a reader that pauses holds no other request and is dropped at the write stall; headless Chromium
plays the clip, seeks and plays to its end."""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from iosprobe import HOST, Host, NeedsHost, SimTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "ios"))
from iossim import mediafiles  # noqa: E402

sys.path.insert(0, os.path.join(HERE, ".."))
from browser_page import CHROMIUM, PageServer  # noqa: E402

UDID = "00008030-000A11B22C33F57F"
PORT = 22483
CLIPS = ["DCIM/100APPLE/IMG_0001.mp4", "DCIM/100APPLE/IMG_0002.m4v", "DCIM/100APPLE/IMG_0003.MP4"]
DATA = "DCIM/100APPLE/IMG_0004.MOV"
DATA_SIZE = 10 * (1 << 20) + 7  # several of the server's windows
SMALL = "DCIM/100APPLE/IMG_0005.JPG"
WAIT_PERCENT = 30  # of the 10 s write stall
STALL = 10.0 * WAIT_PERCENT / 100
PAGE_PORT = 8000
PAGE = """<!doctype html><html><body><video id="v" muted preload="auto" src="%s"></video><script>
const v = document.getElementById('v');
const show = (text) => fetch('/shown', {method: 'POST', body: text});
let seeked = false;
v.addEventListener('loadedmetadata', () => v.play());
v.addEventListener('timeupdate', () => {
  if (!seeked && v.currentTime > 0.5) { seeked = true; v.currentTime = v.duration - 1.5; }
});
v.addEventListener('seeked', () => v.play());
v.addEventListener('ended', () => show('ended at ' + v.currentTime.toFixed(1) + ' of ' + v.duration.toFixed(1) +
                                       (seeked ? ' after a seek' : ' without a seek')));
v.addEventListener('error', () => show('error ' + (v.error ? v.error.code + ' ' + v.error.message : '')));
</script></body></html>
"""


def Clip(path):
    """A 60 s clip of about 6 Mb/s, video and sound, its index at the end (players read it from there first)."""
    subprocess.run(mediafiles.FFMPEG + ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi", "-i",
                                        "sine=frequency=440:sample_rate=48000", "-t", "60", "-vf",
                                        "noise=alls=60:allf=t", "-c:v", "libx264", "-preset", "ultrafast", "-b:v",
                                        "6M", "-maxrate", "6M", "-bufsize", "6M", "-g", "50", "-c:a", "aac",
                                        "-pix_fmt", "yuv420p", "-f", "mp4", path], check=True, timeout=120)


def BrowserShows(page, profile):
    """What the page, opened in headless Chromium from a loopback server of its own, posts back (60 s at most)."""
    server = PageServer(PAGE_PORT, lambda: page)
    try:
        return server.shown_text(profile)
    finally:
        server.close()


def FrameMd5(source, *before):
    """ffmpeg's checksum of every packet of every stream, copied as they are."""
    return subprocess.run(["ffmpeg", "-v", "error"] + list(before) + ["-i", source, "-map", "0", "-c", "copy", "-f",
                                                                     "framemd5", "-"],
                          check=True, capture_output=True, timeout=120).stdout


class HostMediaPlayTest(NeedsHost, SimTestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="media-play-")
        cls.clip = os.path.join(cls.dir, "clip.mp4")
        Clip(cls.clip)
        cls.whole, cls.part = FrameMd5(cls.clip), FrameMd5(cls.clip, "-ss", "45", "-t", "5")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.data = mediafiles.pattern(DATA_SIZE, seed=3)
        self.small = mediafiles.pattern(5000, seed=4)
        phone = self.AddPhone(UDID, files={DATA: self.data, SMALL: self.small}, flags={"Paired": True})
        for name in CLIPS:
            os.link(self.clip, os.path.join(phone.root, name))
        self.env["TAVRO_TEST_WAIT_PERCENT"] = str(WAIT_PERCENT)
        argv = ["--call", "ConnectToDevice"]
        for path in CLIPS + [DATA, SMALL]:
            argv += ["--call", 'GetMediaPlayUrl={"path":"%s"}' % path]
        self.host = Host.Listening(self, *argv, wait=120)
        self.assertEqual(self.host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.urls = {}
        for path in CLIPS + [DATA, SMALL]:
            line = self.host.Next({"call": "GetMediaPlayUrl"})
            self.assertEqual(line["code"], 0, line)
            self.urls[path] = line["result"]

    def test_ffmpeg_copies_the_clip_whole_and_from_45_seconds_under_each_name(self):
        for name in CLIPS:
            with self.subTest(name):
                url = self.urls[name]
                self.assertTrue(FrameMd5(url) == self.whole)
                self.assertTrue(FrameMd5(url, "-ss", "45", "-t", "5") == self.part)
                duration = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                           "csv=p=0", url], check=True, capture_output=True, text=True,
                                          timeout=60).stdout
                self.assertAlmostEqual(float(duration), 60.0, delta=0.1)

    def test_curl_on_one_connection_gets_every_reply_as_its_headers_say(self):
        size = len(self.data)
        whole = "bytes 0-%d/%d" % (size - 1, size)
        # name, curl options, status, Content-Range, Content-Length, body (None: the headers alone)
        rows = [("HEAD", ["-I"], 206, whole, size, None),
                ("whole", [], 206, whole, size, self.data),
                ("last 500", ["-H", "Range: bytes=-500"], 206, "bytes %d-%d/%d" % (size - 500, size - 1, size), 500,
                 self.data[-500:]),
                ("closed", ["-H", "Range: bytes=5000000-5999999"], 206, "bytes 5000000-5999999/%d" % size, 1000000,
                 self.data[5000000:6000000]),
                ("lower-case name", ["-H", "range: bytes=%d-" % (size - 100)], 206,
                 "bytes %d-%d/%d" % (size - 100, size - 1, size), 100, self.data[-100:]),
                ("several: the first alone", ["-H", "Range: bytes=10-19,100-199"], 206, "bytes 10-19/%d" % size, 10,
                 self.data[10:20]),
                ("past the end", ["-H", "Range: bytes=%d-" % size], 416, "bytes */%d" % size, 0, b""),
                ("whole after a refusal", [], 206, whole, size, self.data)]
        argv = ["curl", "-sS", "--max-time", "120"]
        for i, row in enumerate(rows):
            if i:
                argv.append("--next")
            argv += ["-sS", "-D", self.Path("head%d" % i), "-o", self.Path("body%d" % i), "-w",
                     "%{num_connects}\\n"] + row[1] + [self.urls[DATA]]
        connects = subprocess.run(argv, check=True, capture_output=True, text=True, timeout=180).stdout.split()
        self.assertEqual(connects, ["1"] + ["0"] * (len(rows) - 1))
        for i, (name, _, status, content_range, length, body) in enumerate(rows):
            with self.subTest(name):
                head = self.Headers("head%d" % i)
                with open(self.Path("body%d" % i), "rb") as f:
                    got = f.read()
                if body is None:  # curl writes a HEAD reply's headers as its output
                    with open(self.Path("head%d" % i), "rb") as f:
                        body = f.read()
                self.assertEqual(head["status"], status)
                self.assertEqual(head.get("content-range"), content_range)
                self.assertNotIn("transfer-encoding", head)
                self.assertEqual(int(head["content-length"]), length)
                self.assertTrue(got == body, "%d bytes" % len(got))

    def test_a_paused_reader_holds_no_other_request_and_ends_at_the_stall(self):
        paused = socket.socket()
        self.addCleanup(paused.close)
        paused.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 64 * 1024)
        paused.connect(("127.0.0.1", PORT))
        target = self.urls[CLIPS[0]].split(str(PORT), 1)[1]
        paused.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % target).encode())
        taken = 0
        while taken < 1 << 20:
            chunk = paused.recv(min(65536, (1 << 20) - taken))
            self.assertTrue(chunk)
            taken += len(chunk)
        stopped = time.monotonic()
        for _ in range(3):
            asked = time.monotonic()
            body = subprocess.run(["curl", "-sS", "--max-time", "10", self.urls[SMALL]], check=True,
                                  capture_output=True, timeout=20).stdout
            self.assertLess(time.monotonic() - asked, 1.0)
            self.assertTrue(body == self.small)
        watch = select.poll()
        watch.register(paused, select.POLLRDHUP | select.POLLHUP | select.POLLERR)
        self.assertTrue(watch.poll(int((STALL + 10) * 1000)), "still open")
        self.assertGreater(time.monotonic() - stopped, STALL * 0.8)

    @unittest.skipUnless(CHROMIUM, "chromium-headless-shell is missing: run scripts/setup")
    def test_chromium_plays_seeks_and_plays_to_the_end(self):
        self.assertEqual(BrowserShows(PAGE % self.urls[CLIPS[0]], self.Path("profile")),
                         "ended at 60.0 of 60.0 after a seek")

    def Path(self, name):
        return os.path.join(self.tmp, name)

    def Headers(self, name):
        """A reply's status and its headers by lower-case name."""
        with open(self.Path(name), "rb") as f:
            lines = f.read().decode("utf-8").split("\r\n")
        headers = {"status": int(lines[0].split()[1])}
        for line in lines[1:]:
            if line:
                key, value = line.split(": ", 1)
                headers[key.lower()] = value
        return headers


if __name__ == "__main__":
    unittest.main()
