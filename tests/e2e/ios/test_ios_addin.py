"""The iOS library through libOstrana, as a host holds and calls it: object lifetimes, requests that race a
disconnect, screenshots in the format asked for, the backup object, the blank media database, the extended
identity values, disk-image downloads, two monitors and the slots at the end of the device table."""
import http.server
import json
import os
import re
import subprocess
import sys
import threading
import time
import zipfile

from iosprobe import AddinTestCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios"))
from iossim.picture import pixels, png, tiff  # noqa: E402

UDID = "00008030-000B22C33D44E100"
MEDIA_DB = "iTunes_Control/iTunes/iTunesCDB"
BIG = os.urandom(4 * 1024 * 1024)
APPS = {"com.example.notes": {"/Documents/a.txt": "A"}}
FILES = {"/Big/big.bin": BIG, "/DCIM/": None, "/iTunes_Control/iTunes/": None}


def Items(*paths, target):
    return json.dumps([{"Path": p, "ID": os.path.join(target, os.path.basename(p))} for p in paths],
                      separators=(",", ":"))


def Decoded(path):
    """The picture's pixels (RGB) and its format, as ffmpeg reads them."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0", path],
                           capture_output=True, text=True, check=True)
    data = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          capture_output=True, check=True).stdout
    return probe.stdout.strip(), data


class AddinDeviceTest(AddinTestCase):
    def Attached(self, host, udid=UDID, **kwargs):
        kwargs.setdefault("files", FILES)
        kwargs.setdefault("apps", APPS)
        flags = dict({"Paired": True}, **kwargs.pop("flags", {}))
        phone = self.AddPhone(udid, flags=flags, **kwargs)
        self.assertEqual(host("wait", udid), {"wait": True})
        return phone

    def Connected(self, host, udid=UDID, **kwargs):
        phone = self.Attached(host, udid, **kwargs)
        self.assertEqual(host("connect", udid), {"connect": 0})
        return phone

    def test_file_systems_kept_after_disconnect_and_release(self):
        host = self.Host()
        self.Connected(host)
        for root in ("USER", "com.example.notes"):
            self.assertEqual(host("fs", UDID, root), {"fs": True})
            self.assertEqual(host("fslist", root, "/")["rc"], 0)
        # A disconnect closes the container's channel too; a new connect serves the media root again.
        self.assertEqual(host("disconnect", UDID), {"disconnect": 0})
        for root in ("USER", "com.example.notes"):
            self.assertEqual(host("fslist", root, "/")["rc"], 3000, root)
        self.assertEqual(host("connect", UDID), {"connect": 0})
        self.assertEqual(host("fslist", "USER", "/")["rc"], 0)
        self.assertEqual(host("fslist", "com.example.notes", "/")["rc"], 3000)
        self.assertEqual(host("fs", UDID, "com.example.notes"), {"fs": True})
        # Unplugged and released, the device object ends; what the host kept answers 3000 and goes cleanly.
        self.sim.Detach(UDID)
        self.assertEqual(host("gone", UDID), {"gone": True})
        self.assertEqual(host("release", UDID), {"gone": True})
        for root in ("USER", "com.example.notes"):
            self.assertEqual(host("fslist", root, "/")["rc"], 3000, root)
            self.assertEqual(host("fsget", root, Items("/Documents/a.txt", target=self.tmp)), {"rc": 3000})
            self.assertEqual(host("fsdrop", root), {"fsdrop": True})

    def test_requests_racing_a_disconnect_or_connect_end_with_an_error(self):
        host = self.Host()
        phone = self.Connected(host)
        phone.flags["AFCReadDelay"] = 0.25  # each 1 MiB read waits, so the copy is under way at the call
        self.assertEqual(host("fs", UDID, "USER"), {"fs": True})
        self.assertEqual(host("fs", UDID, "com.example.notes"), {"fs": True})
        target = os.path.join(self.tmp, "copies")
        os.makedirs(target)
        for action in ("disconnect", "connect"):
            with self.subTest(action):
                answer = host("race", UDID, "USER", Items("/Big/big.bin", target=target), action)
                self.assertEqual(answer["action"], 0)
                self.assertNotEqual(answer["request"], 0)
                self.assertFalse(os.path.exists(os.path.join(target, "big.bin")))
                self.assertEqual(host("connect", UDID), {"connect": 0})
        phone.flags["AFCReadDelay"] = 0
        # The device goes on working: a new copy succeeds.
        self.assertEqual(host("fsget", "USER", Items("/Big/big.bin", target=target)), {"rc": 0})
        with open(os.path.join(target, "big.bin"), "rb") as f:
            self.assertEqual(f.read(), BIG)
        # An information request racing a disconnect ends too, with or without its answer.
        phone.flags["AFCReadDelay"] = 0.5
        phone2 = self.Connected(host, UDID[:-2] + "01", files={"/iTunes_Control/iTunes/iTunesPrefs": b"\0" * 200})
        phone2.flags["AFCReadDelay"] = 0.5
        answer = host("inforace", UDID[:-2] + "01", "disconnect")
        self.assertEqual(answer["action"], 0)
        self.assertIn(answer["request"], (0, 100, 101, 100000))

    def test_screenshot_in_the_format_the_path_names(self):
        host = self.Host()
        width, height = 6, 4  # a pattern without sharp edges, which JPEG keeps close
        rows = [  # what the phone sends, the host's file name, the format ffmpeg reads, lossless
            ("tiff", "shot.png", "png", True),
            ("tiff", "shot.jpg", "mjpeg", False),
            ("tiff", "shot", "png", True),
            ("tiff", "shot.BMP", "bmp", True),
            ("png", "phone.jpeg", "mjpeg", False),
            ("png", "phone.tif", "tiff", True),
        ]
        phone = self.Connected(host, flags={"DeveloperImageMounted": True})
        for sent, name, codec, lossless in rows:
            with self.subTest(sent=sent, name=name):
                for old in ("screenshot.png", "screenshot.tiff"):
                    if os.path.exists(os.path.join(phone.scenario.folder, old)):
                        os.remove(os.path.join(phone.scenario.folder, old))
                picture = tiff(width, height, pixels(width, height)) if sent == "tiff" else None
                if picture is None:
                    picture = png(width, height)
                with open(os.path.join(phone.scenario.folder, "screenshot." + sent), "wb") as f:
                    f.write(picture)
                path = os.path.join(self.tmp, name)
                self.assertEqual(host("shot", UDID, path), {"rc": 0})
                format_read, data = Decoded(path)
                self.assertEqual(format_read, codec)
                self.assertEqual(len(data), width * height * 3)
                if sent == "tiff":
                    expected = pixels(width, height)
                    if lossless:
                        self.assertEqual(data, expected)
                    else:
                        self.assertLess(sum(abs(a - b) for a, b in zip(data, expected)) / len(data), 16)
                # No conversion file is left beside it.
                self.assertEqual([n for n in os.listdir(self.tmp) if re.match(re.escape(name) + r"\.\w{8}\.", n)], [])

    def test_backup_instance_is_an_object_that_refuses(self):
        host = self.Host()
        self.Connected(host)
        answer = host("backup", UDID)
        self.assertTrue(answer["object"])
        self.assertNotEqual(answer["backup"], 0)
        self.assertNotEqual(answer["restore"], 0)

    def test_blank_media_database_only_when_absent_and_accepted(self):
        host = self.Host()
        missing = self.Connected(host)
        with open(os.path.join(missing.root, MEDIA_DB), "rb") as f, \
                open(os.path.join(os.environ["TAVRO_BUNDLE_RESOURCES"], "iTunesCDB"), "rb") as blank:
            self.assertEqual(f.read(), blank.read())
        real = b"mhbd" + os.urandom(300)
        busy = self.Connected(host, UDID[:-2] + "01", files={"/" + MEDIA_DB: real},
                              flags={"AFCFailInfo": {"/" + MEDIA_DB: 10}})
        with open(os.path.join(busy.root, MEDIA_DB), "rb") as f:
            self.assertEqual(f.read(), real)
        self.assertIn("blank media database: file information failed", self.Log())

    def test_extended_values_read_once_per_connection(self):
        host = self.Host()
        phone = self.Connected(host)  # no ICCID, phone number or IMEI

        def whole_reads():
            return [m.get("Domain") for m in phone.Requests("lockdown")
                    if m.get("Request") == "GetValue" and "Key" not in m]

        for _ in range(5):
            answer = host("infojson", UDID, 0)
            self.assertEqual(answer["rc"], 0)
            self.assertEqual((answer["json"]["IMEI"], answer["json"]["PhoneNumber"]), ("", []))
        self.assertEqual(whole_reads(), [None, "com.apple.itunesstored"])
        detailed = host("infojson", UDID, 1)["json"]
        self.assertEqual(0, detailed["PicSize"])  # a phone without a photo library
        self.assertEqual(0, detailed["EBookSize"])  # a phone without books
        self.assertEqual((detailed["AudioSize"], detailed["VideoSize"]), (0, 0))  # a phone without a media library
        self.assertEqual(host("connect", UDID), {"connect": 0})
        host("infojson", UDID, 0)
        self.assertEqual(len(whole_reads()), 4)

    def test_slots_at_the_end_of_the_device_table(self):
        host = self.Host()
        self.Connected(host)
        answer = host("tail", UDID)
        self.assertEqual(answer["GetMediaPlayUrl"], 0)
        self.assertRegex(answer["url"], r"^http://127\.0\.0\.1:\d+/[0-9a-f]{32}/$")  # the device's token, no path
        self.assertNotEqual(answer["DeletePhoto"], 0)
        self.assertEqual(answer["GetRootDirectory"], 0)
        self.assertEqual([r["RootDirectoryType"] for r in answer["roots"]], ["USER", "SYSTEM"])
        self.assertEqual((answer["Call"], answer["SetRingtone"], answer["MoveApp"]), (7, 7, 7))
        self.assertEqual(answer["platform"], 2)

    def test_two_monitors_keep_their_own_subscriptions(self):
        host = self.Host(monitors=2)
        self.assertEqual(host("dropmonitor"), {"monitors": 1})
        self.Attached(host)  # the remaining monitor still hears the phone arrive


class DiskImageDownloadTest(AddinTestCase):
    def Serve(self, handler):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        with open(os.path.join(self.work, "Tavro.ini"), "w") as f:
            f.write("[Tavro]\nDiskImageBaseUrl=http://127.0.0.1:%d/\n" % server.server_address[1])

    def test_one_download_per_version_and_bounded_redirects(self):
        archive = os.path.join(self.tmp, "served.zip")
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_STORED) as z:
            z.writestr("DeveloperDiskImage.dmg", os.urandom(1100 * 1024))
            z.writestr("DeveloperDiskImage.dmg.signature", b"sig")
        with open(archive, "rb") as f:
            body = f.read()
        requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.path)
                if self.path == "/qv-ios/8.4.zip":  # a redirect loop
                    self.send_response(302)
                    self.send_header("Location", self.path)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                time.sleep(0.5)  # the other phone asks meanwhile
                self.send_response(200)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.Serve(Handler)
        host = self.Host()
        for i in range(2):
            udid = UDID[:-2] + "%02d" % i
            self.AddPhone(udid, values={"ProductVersion": "9.3.5"}, flags={"Paired": True},
                          files={"/PublicStaging/": None})
            self.assertEqual(host("wait", udid), {"wait": True})
            self.assertEqual(host("connect", udid), {"connect": 0})
        prefix = os.path.join(self.tmp, "shot-")
        self.assertEqual(host("shotall", prefix), {UDID[:-2] + "00": 0, UDID[:-2] + "01": 0})
        self.assertEqual(requests, ["/qv-ios/9.3.5.zip"])
        # A redirect loop ends with an error and leaves neither archive nor partial file.
        loop = UDID[:-2] + "02"
        self.AddPhone(loop, values={"ProductVersion": "8.4"}, flags={"Paired": True})
        self.assertEqual(host("wait", loop), {"wait": True})
        self.assertEqual(host("connect", loop), {"connect": 0})
        self.assertEqual(host("shot", loop, os.path.join(self.tmp, "loop.png")), {"rc": 3007})
        self.assertEqual(11, requests.count("/qv-ios/8.4.zip"))
        self.assertEqual(sorted(n for n in os.listdir(self.work) if n.startswith("8.4")), [])
