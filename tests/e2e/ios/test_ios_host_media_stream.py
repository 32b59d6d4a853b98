"""The device's media server through the sample host and curl against a simulated iPhone: URLs from GetMediaPlayUrl,
whole and ranged video replies with their headers in order and no chunked coding, a range past 2 GiB, HEIC pictures as JPEG, a JPEG named
".heic", a plain file of 300 MiB in pieces within bounded memory, refusals (404 without the token or the file, "..",
416 past the end, 500 for a HEIC that does not decode, whose one tile repeats past the picture bound or whose file
passes the copy bound), a camera-sized picture within the bound, names that need encoding, no temporary file left and a
standard output of JSON lines only."""
import hashlib
import json
import os
import struct
import subprocess
import sys
import unittest

from iosprobe import HOST, Host, NeedsHost, SimTestCase, private_tmp_available

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "ios"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "unit", "heif"))
import heif_fixtures  # noqa: E402
from iossim import mediafiles  # noqa: E402

UDID = "00008030-000A11B22C33F57E"
MiB = 1 << 20
WINDOW = 10 * MiB
VIDEO_TYPE = "video/mp4;charset=UTF-8"
MP4 = "DCIM/100APPLE/IMG_0001.mp4"
MOV = "DCIM/100APPLE/IMG_0002.MOV"
HUGE = "DCIM/100APPLE/IMG_0003.mov"
HUGE_SIZE = 3 << 30
HUGE_AT = 5 << 29  # 2.5 GiB
PLAIN = "Downloads/big.bin"
PLAIN_SIZE = 300 * MiB
PLAIN_MARKS = (0, 50 * MiB - 100, 150 * MiB + 5, PLAIN_SIZE - 4096)
HEIC = "/DCIM/100APPLE/IMG_0004.HEIC"
ODD = "DCIM/100APPLE/IMG_0005.heic"
NOT_HEIC = "DCIM/100APPLE/IMG_0006.heic"
BROKEN = "DCIM/100APPLE/IMG_0007.heic"
PHOTO = "DCIM/100APPLE/IMG_0008.jpg"
REPEATED = "DCIM/100APPLE/IMG_0009.HEIC"
CAMERA = "DCIM/100APPLE/IMG_0010.HEIC"
ENDLESS = "DCIM/100APPLE/IMG_0011.HEIC"
NAMES = ["Downloads/with blank.jpg", "Downloads/hash#tag.jpg", "Downloads/what?.jpg", "Downloads/100%.jpg",
         "Downloads/caf\u00e9.jpg"]


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


def RepeatedTile(tile, columns, rows, width, height):
    """A grid of width x height whose every cell is the same coded tile: a few KB however many cells."""
    hevc = heif_fixtures.encode(tile, tile)
    w = heif_fixtures.HeifWriter()
    w.item(1, b"hvc1", hevc.sample(0), [hevc.hvcc(), heif_fixtures.ispe(tile, tile), heif_fixtures.nclx_bt601()],
           hidden=True)
    w.item(2, b"grid", heif_fixtures.grid_descriptor(rows, columns, width, height),
           [heif_fixtures.ispe(width, height), heif_fixtures.nclx_bt601()], in_idat=True)
    w.ref(b"dimg", 2, [1] * (rows * columns))
    w.primary = 2
    return w.build()


def JpegSize(data):
    """A JPEG's width and height, from its frame header."""
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xC3:
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


def Mean(a, b):
    """The mean difference of two pictures' samples."""
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


class RawHost(Host):
    """The host, keeping every line it printed, so that a line that is no JSON shows."""

    def InterRead(self):
        raw = self.__dict__.setdefault("raw", [])
        for line in self.proc.stdout:
            raw.append(line)
            try:
                self.lines.put(json.loads(line))
            except ValueError:
                pass
        self.lines.put(None)


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    def Header(self, name):
        return dict((k.lower(), v) for k, v in self.headers).get(name.lower())


class HostMediaStreamTest(NeedsHost, SimTestCase):
    def setUp(self):
        if not private_tmp_available():
            self.skipTest("no mount namespaces here")
        super().setUp()
        self.mp4 = mediafiles.pattern(3000000, seed=1)
        self.mov = mediafiles.pattern(30 * MiB, seed=2)
        self.heic = mediafiles.heic(96, 64)
        # heif-enc crops odd sizes to even ones: the 33 x 17 picture is a grid of the project's HEIF writer.
        self.odd = heif_fixtures.grid(64, 1, 1, 33, 17)[0].build()
        self.jfif = mediafiles.jfif(40, 30)
        self.photo = mediafiles.jfif(20, 10)
        files = {MP4: self.mp4, MOV: self.mov, HEIC: self.heic, ODD: self.odd, NOT_HEIC: self.jfif,
                 BROKEN: b"\0\0\0\x18ftypheic" + b"\x01" * 200, PHOTO: self.photo,
                 # 4,096 cells of 256 x 256: 268 million pixels; 16 x 12 cells of 512 x 512 for a 48 MP picture
                 REPEATED: RepeatedTile(256, 64, 64, 16384, 16384), CAMERA: RepeatedTile(512, 16, 12, 8064, 6048)}
        files.update({name: name.encode() * 3 for name in NAMES})
        # A 2 GiB picture whose reads never end: only a copy of it would.
        phone = self.AddPhone(UDID, files=files, flags={"Paired": True, "AFCEndlessRead": ["/" + ENDLESS]})
        mediafiles.sparse(os.path.join(phone.root, ENDLESS), 2 << 30)
        mediafiles.sparse(os.path.join(phone.root, HUGE), HUGE_SIZE, [HUGE_AT])
        mediafiles.sparse(os.path.join(phone.root, PLAIN), PLAIN_SIZE, PLAIN_MARKS)

    def Host(self, paths):
        """The host in a mount namespace with a fresh temporary area, connected, with the URLs of the paths."""
        work = os.path.join(self.tmp, "work")
        argv = ["unshare", "-m", "sh", "-c", 'mkdir -p /tmp/Orlinde && mount -t tmpfs -o mode=0700 tmpfs '
                '/tmp/Orlinde && exec "$0" "$@"', HOST, "--monitor", "ios", "--workdir", work, "--wait", "120",
                "--call", "ConnectToDevice"]
        for path in paths:
            argv += ["--call", Call("GetMediaPlayUrl", path=path)]
        host = RawHost(self.env, work, argv=argv)
        self.addCleanup(host.close)
        host.Next({"monitor": "StartListen", "code": 0})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        urls = {}
        for path in paths:
            line = host.Next({"call": "GetMediaPlayUrl"})
            self.assertEqual(line["code"], 0, line)
            urls[path] = line["result"]
        return host, urls

    def Get(self, url, start=None, *options, end=None):
        """curl's GET of the URL (from the start given, to the end given): status, headers in order, body."""
        head, body = os.path.join(self.tmp, "head"), os.path.join(self.tmp, "body")
        argv = ["curl", "-sS", "--max-time", "120", "-D", head, "-o", body] + list(options)
        if start is not None:
            argv += ["-H", "Range: bytes=%d-%s" % (start, "" if end is None else end)]
        subprocess.run(argv + [url], check=True)
        with open(head, "rb") as f:
            lines = f.read().decode("utf-8").split("\r\n")
        with open(body, "rb") as f:
            data = f.read()
        os.remove(body)
        headers = [tuple(line.split(": ", 1)) for line in lines[1:] if line]
        return Reply(int(lines[0].split()[1]), headers, data)

    @staticmethod
    def Partial(start, size, video, end=None):
        """The reply headers in their order for the bytes of a file from start to end (its last byte when none)."""
        end = size - 1 if end is None else end
        headers = [("Access-Control-Allow-Methods", "POST,GET,OPTIONS"), ("Access-Control-Allow-Origin", "*"),
                   ("Cache-Control", "max-age=2592000"), ("Content-Length", str(end + 1 - start)),
                   ("Content-Range", "bytes %d-%d/%d" % (start, end, size))]
        return headers + ([("Content-Type", VIDEO_TYPE)] if video else []) + [("Accept-Ranges", "bytes")]

    def AssertJsonOnly(self, host):
        host.close()
        self.assertTrue(host.raw)
        for line in host.raw:
            json.loads(line)

    def test_videos_whole_ranged_and_past_two_gib(self):
        host, urls = self.Host([MP4, MOV, HUGE, PHOTO])
        self.assertRegex(urls[MP4], r"^http://127\.0\.0\.1:22483/[0-9a-f]{32}/DCIM/100APPLE/IMG%5F0001\.mp4$")
        rows = [("no range on a 3,000,000-byte .mp4", MP4, None, None, self.mp4, True, len(self.mp4)),
                ("from 1000 of a 30 MiB .MOV: the whole rest", MOV, 1000, None, self.mov[1000:], True, len(self.mov)),
                ("the last bytes of the .MOV", MOV, len(self.mov) - 10, None, self.mov[-10:], True, len(self.mov)),
                ("one window at 2.5 GiB of 3 GiB", HUGE, HUGE_AT, HUGE_AT + WINDOW - 1,
                 mediafiles.expected(HUGE_SIZE, [HUGE_AT], HUGE_AT, WINDOW), True, HUGE_SIZE),
                ("a .jpg from 5: no type", PHOTO, 5, None, self.photo[5:], False, len(self.photo))]
        for name, path, start, end, body, video, size in rows:
            with self.subTest(name):
                reply = self.Get(urls[path], start, end=end)
                self.assertEqual(reply.status, 206)
                self.assertEqual(reply.headers[:len(self.Partial(0, 1, video))],
                                 self.Partial(start or 0, size, video, end))
                self.assertIsNone(reply.Header("Transfer-Encoding"))
                self.assertEqual(len(reply.body), len(body))
                self.assertTrue(reply.body == body)
        for name, path, start, size in [("at the end", MP4, len(self.mp4), len(self.mp4)),
                                        ("past the end", HUGE, HUGE_SIZE + 1, HUGE_SIZE)]:
            with self.subTest(name):
                reply = self.Get(urls[path], start)
                self.assertEqual((reply.status, reply.Header("Content-Range"), reply.body),
                                 (416, "bytes */%d" % size, b""))
        # Each piece's send is traced in the library's log.
        with open(os.path.join(self.tmp, "log", "TavroKelvoro.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertIn("pInfo->SendData:------------------------begin", log)
        self.assertIn("pInfo->SendData:------------------------%d\n" % (len(self.photo) - 5), log)
        self.AssertJsonOnly(host)

    def Picture(self, data, width, height, name):
        """The RGB pixels of a picture file that ffmpeg decodes at the size."""
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        raw = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             check=True, capture_output=True).stdout
        self.assertEqual(len(raw), width * height * 3, name)
        return raw

    def Reference(self, heic, width, height, name):
        """heif-convert's picture of the HEIC, and the mean difference that a 4:2:0 JPEG of it (by ffmpeg) has from
        it: what the JPEG form alone costs on this picture."""
        source, png = os.path.join(self.tmp, name + ".heic"), os.path.join(self.tmp, name + ".png")
        jpeg = os.path.join(self.tmp, name + "-ref.jpg")
        with open(source, "wb") as f:
            f.write(heic)
        subprocess.run(["heif-convert", source, png], check=True, capture_output=True)
        subprocess.run(mediafiles.FFMPEG + ["-i", png, "-pix_fmt", "yuvj420p", "-q:v", "1", jpeg], check=True)
        with open(png, "rb") as f:
            reference = self.Picture(f.read(), width, height, name + "-ref.png")
        with open(jpeg, "rb") as f:
            return reference, Mean(self.Picture(f.read(), width, height, name + "-ref.jpg"), reference)

    def test_heic_pictures_as_jpeg_and_a_jpeg_named_heic(self):
        host, urls = self.Host([HEIC, ODD, NOT_HEIC, BROKEN, "DCIM/100APPLE/none.heic", REPEATED, CAMERA, ENDLESS])
        for name, path, heic, width, height in [("upper-case .HEIC", HEIC, self.heic, 96, 64),
                                                ("33 x 17", ODD, self.odd, 33, 17)]:
            with self.subTest(name):
                reply = self.Get(urls[path])
                self.assertEqual(reply.status, 206)
                self.assertEqual(reply.body[:3], b"\xff\xd8\xff")
                self.assertEqual(reply.headers[:6], self.Partial(0, len(reply.body), False))
                ours = self.Picture(reply.body, width, height, name + ".jpg")
                reference, cost = self.Reference(heic, width, height, name)
                self.assertLess(Mean(ours, reference), cost + 2, name)
                part = self.Get(urls[path], 100)
                self.assertEqual(part.Header("Content-Range"), "bytes 100-%d/%d" % (len(reply.body) - 1,
                                                                                    len(reply.body)))
                self.assertTrue(part.body == reply.body[100:])
        reply = self.Get(urls[NOT_HEIC])
        self.assertEqual((reply.status, reply.body), (206, self.jfif))
        self.assertEqual(reply.headers[:6], self.Partial(0, len(self.jfif), False))
        for path in (BROKEN, REPEATED, ENDLESS):
            with self.subTest(path):
                reply = self.Get(urls[path], None, "--max-time", "20")
                self.assertEqual((reply.status, reply.body), (500, b""))
        camera = self.Get(urls[CAMERA])
        self.assertEqual(camera.status, 206)
        self.assertEqual(JpegSize(camera.body), (8064, 6048))
        self.assertEqual(self.Get(urls["DCIM/100APPLE/none.heic"]).status, 404)
        # Every local copy of a picture is gone, whatever became of it.
        self.assertEqual(os.listdir("/proc/%d/root/tmp/Orlinde" % host.proc.pid), [])
        self.AssertJsonOnly(host)

    def test_large_plain_file_in_pieces_within_bounded_memory(self):
        host, urls = self.Host([PLAIN])

        def memory(key):
            with open("/proc/%d/status" % host.proc.pid) as f:
                return next(int(line.split()[1]) for line in f if line.startswith(key + ":")) * 1024

        before = memory("VmRSS")
        reply = self.Get(urls[PLAIN])
        grown = memory("VmHWM") - before
        self.assertEqual(reply.status, 206)
        self.assertEqual(reply.headers[:6], self.Partial(0, PLAIN_SIZE, False))
        self.assertEqual(len(reply.body), PLAIN_SIZE)
        expected = mediafiles.expected(PLAIN_SIZE, PLAIN_MARKS, 0, PLAIN_SIZE)
        self.assertEqual(hashlib.sha256(reply.body).hexdigest(), hashlib.sha256(expected).hexdigest())
        self.assertLess(grown, 128 * MiB)
        self.AssertJsonOnly(host)

    def test_refusals_and_names_that_need_encoding(self):
        host, urls = self.Host(NAMES + [MP4, "DCIM/none.mov"])
        for name in NAMES:
            with self.subTest(name):
                self.assertNotRegex(urls[name].split("/", 4)[4], r"[ #?\u00e9]")
                reply = self.Get(urls[name])
                self.assertEqual((reply.status, reply.body), (206, name.encode() * 3))
        token = urls[MP4].split("/")[3]
        base = "http://127.0.0.1:22483/"
        rows = [("no token", base + MP4), ("another token", base + "0" * 32 + "/" + MP4),
                ("no file", urls["DCIM/none.mov"]), ("dot-dot", base + token + "/DCIM/../" + MP4),
                ("encoded dot-dot", base + token + "/DCIM/%2e%2e/" + MP4)]
        for name, url in rows:
            with self.subTest(name):
                reply = self.Get(url, None, "--path-as-is")
                self.assertEqual((reply.status, reply.body), (404, b""))
        self.AssertJsonOnly(host)


if __name__ == "__main__":
    unittest.main()
