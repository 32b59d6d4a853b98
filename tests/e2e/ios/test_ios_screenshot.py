"""Screenshots of the iOS device object: the open service, developer disk images by iOS version, downloads."""
import http.server
import os
import threading
import zipfile

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33AB00"
IMAGE = os.urandom(1200 * 1024)  # stored uncompressed: the archive passes the 1 MiB cache threshold
SIGNATURE = b"\x30\x82sig" * 32


def write_archive(path, image=IMAGE):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_STORED) as archive:
        if image is not None:
            archive.writestr("DeveloperDiskImage.dmg", image)
        archive.writestr("DeveloperDiskImage.dmg.signature", SIGNATURE)
        archive.writestr("Extra/readme.txt", "not needed")


class ScreenshotTest(DeviceTestCase):
    def Connected(self, udid=UDID, version="9.3.5", kind="USB", flags=None, **kwargs):
        phone = self.AddPhone(udid, values={"ProductVersion": version},
                              flags=dict({"Paired": True, "USB": kind == "USB", "WiFi": kind == "Network"},
                                         **(flags or {})), **kwargs)
        probe = self.Probe(udid, kind)
        self.work = os.path.join(self.tmp, "work-" + udid)
        os.makedirs(self.work, exist_ok=True)
        probe("workdir", self.work)
        self.assertEqual(probe("connect"), {"connect": 0})
        return phone, probe

    def Shot(self, probe, name="shot.png"):
        path = os.path.join(self.tmp, name)
        return probe("shot", path)["rc"], path

    def AssertPicture(self, path):
        with open(path, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertFalse(os.path.exists(path + ".png"))

    def test_mounted_image_and_open_service(self):
        phone, probe = self.Connected(flags={"DeveloperImageMounted": True})
        for i in range(2):
            rc, path = self.Shot(probe, "shot%d.png" % i)
            self.assertEqual(rc, 0)
            self.AssertPicture(path)
        self.assertEqual(phone.started_services.count("com.apple.mobile.screenshotr"), 1)
        self.assertNotIn("com.apple.mobile.mobile_image_mounter", phone.started_services)
        rc, _ = self.Shot(probe, "missing/folder/shot.png")
        self.assertEqual(rc, 10)

    def test_mount_messages_by_version(self):
        rows = [  # version, stream offer sent, signature in the offer, uploaded name
            ("5.1.1", False, False, "DeveloperDiskImage.dmg"),
            ("6.1.3", False, False, "staging.dimage"),
            ("7.1.2", True, False, "staging.dimage"),
            ("9.3.5", True, True, "staging.dimage"),
        ]
        for i, (version, streamed, signed, name) in enumerate(rows):
            with self.subTest(version=version):
                phone, probe = self.Connected("%s%02d" % (UDID[:-2], i), version, files={"/PublicStaging/": None})
                write_archive(os.path.join(self.work, version + ".zip"))
                rc, path = self.Shot(probe)
                self.assertEqual(rc, 0)
                self.AssertPicture(path)
                messages = phone.Requests("com.apple.mobile.mobile_image_mounter")
                commands = [m["Command"] for m in messages]
                self.assertEqual(commands, (["ReceiveBytes"] if streamed else []) + ["MountImage", "Hangup"])
                if streamed:
                    self.assertEqual(("ImageSignature" in messages[0], messages[0]["ImageSize"]), (signed, len(IMAGE)))
                mount = messages[-2]
                self.assertEqual((mount["ImagePath"], mount["ImageSignature"], mount["ImageType"]),
                                 ("/private/var/mobile/Media/PublicStaging/" + name, SIGNATURE, "Developer"))
                self.assertEqual(os.listdir(os.path.join(phone.root, "PublicStaging")), [])

    def test_refused_mount_after_retries(self):
        phone, probe = self.Connected(flags={"RefuseMount": True})
        write_archive(os.path.join(self.work, "9.3.5.zip"))
        rc, path = self.Shot(probe)
        self.assertEqual(rc, -1)
        self.assertFalse(os.path.exists(path))
        self.assertEqual(phone.started_services.count("com.apple.mobile.mobile_image_mounter"), 3)
        self.assertEqual(phone.started_services.count("com.apple.mobile.screenshotr"), 0)

    def test_archive_without_image(self):
        # From iOS 6 on the archive is dropped so that the next attempt downloads it again; below, it is kept.
        rows = [("9.3.5", -1, False), ("5.1.1", 4, True)]
        for i, (version, code, kept) in enumerate(rows):
            with self.subTest(version=version):
                _, probe = self.Connected("%s%02d" % (UDID[:-2], i), version)
                archive = os.path.join(self.work, version + ".zip")
                write_archive(archive, image=None)
                with open(archive, "ab") as f:
                    f.write(b"\0" * 0x100000)  # large enough to count as cached
                self.assertEqual(self.Shot(probe)[0], code)
                self.assertEqual(os.path.exists(archive), kept)

    def test_network_phone_without_image(self):
        _, probe = self.Connected(kind="Network")
        self.assertEqual(self.Shot(probe)[0], 7)

    def test_download(self):
        seen = []
        served = os.path.join(self.tmp, "served.zip")
        write_archive(served)

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                seen.append((self.path, self.headers.get("Accept-Language")))
                if self.path != "/qv-ios/9.3.5.zip":
                    self.send_error(404)
                    return
                with open(served, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

            def log_message(self, *args):
                pass

        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        base = "http://127.0.0.1:%d" % server.server_address[1]
        # No base address set: nothing is downloaded.
        _, probe = self.Connected("%s10" % UDID[:-2])
        self.assertEqual(self.Shot(probe)[0], 3007)
        self.assertEqual(seen, [])
        # A too-short cached archive is replaced; the language setting is sent.
        with open(os.path.join(self.work, "Tavro.ini"), "w") as f:
            f.write("[Tavro]\nHttpAcceptLanguage=en-US\nDiskImageBaseUrl=%s\n" % base)
        with open(os.path.join(self.work, "9.3.5.zip"), "wb") as f:
            f.write(b"\0" * (0x100000 - 1))
        rc, path = self.Shot(probe)
        self.assertEqual(rc, 0)
        self.AssertPicture(path)
        self.assertEqual(seen, [("/qv-ios/9.3.5.zip", "en-US")])
        # A version the server lacks: 3007, and no archive is left.
        _, probe = self.Connected("%s11" % UDID[:-2], "9.3.6")
        with open(os.path.join(self.work, "Tavro.ini"), "w") as f:
            f.write("[Tavro]\nDiskImageBaseUrl=%s\n" % base)
        self.assertEqual(self.Shot(probe)[0], 3007)
        self.assertEqual(seen[-1], ("/qv-ios/9.3.6.zip", "zh-CN;q=1.0,zh-CN;q=0.8"))
        self.assertFalse(os.path.exists(os.path.join(self.work, "9.3.6.zip")))
        # A version that is not digits and points names no file and no address.
        _, probe = self.Connected("%s12" % UDID[:-2], "9.3/../x")
        self.assertEqual(self.Shot(probe)[0], 3007)
        self.assertEqual(len(seen), 2)
