"""Screenshots, developer disk images, diagnostics relay, springboard and house_arrest, through libimobiledevice's
tools and raw requests."""
import os
import struct
import zlib

from iossim.wire import recv_plist_frame
from simtest import SimTestCase

UDID = "00008030-00DE5E000000BEEF"
IMAGE = b"sim developer disk image" * 4096
SIGNATURE = b"\x30\x82" + b"s" * 126


class DevServicesTest(SimTestCase):
    def Phone(self, version="9.3.5", **kwargs):
        values = dict(kwargs.pop("values", {}), ProductVersion=version)
        flags = dict(kwargs.pop("flags", {}), Paired=True)
        return self.AddPhone(UDID, values=values, flags=flags, **kwargs)

    def Files(self):
        image, sig = os.path.join(self.tmp, "dev.dmg"), os.path.join(self.tmp, "dev.dmg.signature")
        with open(image, "wb") as f:
            f.write(IMAGE)
        with open(sig, "wb") as f:
            f.write(SIGNATURE)
        return image, sig

    def AssertPng(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", data[16:24])
        idat = data.index(b"IDAT")
        (size,) = struct.unpack(">I", data[idat - 4:idat])
        self.assertEqual(len(zlib.decompress(data[idat + 4:idat + 4 + size])), height * (1 + 3 * width))

    def test_screenshot_needs_a_mounted_image(self):
        phone = self.Phone()
        shot = os.path.join(self.tmp, "shot.png")
        rc, out, err = self.Run("idevicescreenshot", "-u", UDID, shot)
        self.assertNotEqual(rc, 0)
        rc, out, err = self.Run("ideviceimagemounter", "-u", UDID, *self.Files())
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(phone.mounted_images, [("/private/var/mobile/Media/PublicStaging/staging.dimage", len(IMAGE))])
        offer = phone.Requests("com.apple.mobile.mobile_image_mounter")[0]
        self.assertEqual((offer["Command"], offer["ImageSize"], offer["ImageSignature"]),
                         ("ReceiveBytes", len(IMAGE), SIGNATURE))
        rc, out, err = self.Run("idevicescreenshot", "-u", UDID, shot)
        self.assertEqual(rc, 0, out + err)
        self.AssertPng(shot)
        # A second mount is refused; the image stays mounted.
        rc, out, err = self.Run("ideviceimagemounter", "-u", UDID, *self.Files())
        self.assertEqual(len(phone.mounted_images), 1)
        rc, out, err = self.Run("ideviceimagemounter", "-u", UDID, "-l")
        self.assertIn("ImagePresent", out)

    def test_old_phones_mount_from_public_staging(self):
        # ideviceimagemounter 1.3.0 reports failure after its AFC upload without mounting: upload and mount by hand.
        phone = self.Phone("6.1.3", files={"/PublicStaging/": None})
        image, _ = self.Files()
        path = "/private/var/mobile/Media/PublicStaging/staging.dimage"
        mount = {"Command": "MountImage", "ImageType": "Developer", "ImageSignature": SIGNATURE, "ImagePath": path}
        conn = self.Service(UDID, "com.apple.mobile.mobile_image_mounter")
        self.assertEqual(conn.Lockdown({"Command": "ReceiveBytes", "ImageType": "Developer", "ImageSize": 10,
                                        "ImageSignature": SIGNATURE}), {"Error": "UnknownCommand"})
        self.assertEqual(conn.Lockdown(mount)["Error"], "ImageMountFailed")
        rc, out, err = self.Client("afc", UDID, "com.apple.afc", "put", image, "/PublicStaging/staging.dimage")
        self.assertEqual(out.strip(), "OK put")
        self.assertEqual(conn.Lockdown(dict(mount, ImageSignature=b""))["Error"], "ImageSignatureMissing")
        self.assertEqual(conn.Lockdown(mount), {"Status": "Complete"})
        self.assertEqual(phone.mounted_images, [(path, len(IMAGE))])
        self.assertTrue(self.sim.Phone(UDID).image_mounted)

    def test_stream_signature_by_version_and_refusal(self):
        cases = [  # version, signature in the offer, flags, offer answer, mount answer
            ("7.1.2", False, {}, "ReceiveBytesAck", "Complete"),
            ("9.3.5", False, {}, "ImageSignatureMissing", "ImageMountFailed"),
            ("9.3.5", True, {"RefuseMount": True}, "ReceiveBytesAck", "ImageMountFailed"),
            ("7.0", True, {}, "UnknownCommand", "ImageMountFailed"),
            ("11.4", True, {"DeveloperImageMounted": True}, "ReceiveBytesAck", "ImageMountFailed"),
        ]
        for version, signed, flags, offered, mounted in cases:
            with self.subTest(version=version, signed=signed, flags=flags):
                phone = self.Phone(version, flags=flags)
                conn = self.Service(UDID, "com.apple.mobile.mobile_image_mounter")
                offer = {"Command": "ReceiveBytes", "ImageSize": len(IMAGE), "ImageType": "Developer"}
                if signed:
                    offer["ImageSignature"] = SIGNATURE
                reply = conn.Lockdown(offer)
                self.assertEqual(reply.get("Status", reply.get("Error")), offered)
                if offered == "ReceiveBytesAck":
                    conn.SendRaw(IMAGE)
                    self.assertEqual(recv_plist_frame(conn.sock), {"Status": "Complete"})
                reply = conn.Lockdown({"Command": "MountImage", "ImageType": "Developer", "ImageSignature": SIGNATURE,
                                       "ImagePath": "/private/var/mobile/Media/PublicStaging/staging.dimage"})
                self.assertEqual(reply.get("Status", reply.get("Error")), mounted)
                self.assertEqual(phone.image_mounted, mounted == "Complete" or bool(flags.get("DeveloperImageMounted")))
                self.assertEqual(conn.Lockdown({"Command": "Hangup"}), {"Status": "Complete"})
                self.sim.Remove(UDID)

    def test_screenshot_exchange_answering_before_the_offer(self):
        self.Phone(flags={"DeveloperImageMounted": True})
        with open(os.path.join(self.tmp, UDID, "screenshot.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nfixed")
        conn = self.Service(UDID, "com.apple.mobile.screenshotr")
        conn.SendFrame(["DLMessageVersionExchange", "DLVersionsOk", 100])
        self.assertEqual(recv_plist_frame(conn.sock), ["DLMessageVersionExchange", 300, 0])
        self.assertEqual(recv_plist_frame(conn.sock), ["DLMessageDeviceReady"])
        for _ in range(2):
            reply = conn.Lockdown(["DLMessageProcessMessage", {"MessageType": "ScreenShotRequest"}])
            self.assertEqual(len(reply), 2)
            self.assertEqual(reply[1]["ScreenShotData"], b"\x89PNG\r\n\x1a\nfixed")

    def test_diagnostics_relay(self):
        phone = self.Phone()
        rc, out, err = self.Run("idevicediagnostics", "-u", UDID, "ioregentry", "AppleSmartBattery")
        self.assertEqual(rc, 0, err)
        self.assertIn("BatterySerialNumber", out)
        self.assertIn("AdapterDetails", out)
        for command, request in (("restart", "Restart"), ("shutdown", "Shutdown"), ("sleep", "Sleep")):
            rc, out, err = self.Run("idevicediagnostics", "-u", UDID, command)
            self.assertEqual(rc, 0, out + err)
        self.assertEqual(phone.power_requests, ["Restart", "Shutdown", "Sleep"])
        self.assertIn("Goodbye", [m.get("Request") for m in phone.Requests("com.apple.mobile.diagnostics_relay")])

    def test_diagnostics_scenario_answers(self):
        registry = {"BatteryData": {"CycleCount": "many"}, "IsCharging": 1}
        self.Phone(services={"Diagnostics": {"Status": "Failure", "IORegistry": registry}})
        conn = self.Service(UDID, "com.apple.mobile.diagnostics_relay")
        reply = conn.Lockdown({"Request": "IORegistry", "EntryClass": "IOPMPowerSource"})
        self.assertEqual(reply, {"Status": "Failure", "Diagnostics": {"IORegistry": registry}})
        self.assertEqual(conn.Lockdown({"Request": "IORegistry", "EntryClass": "IOUSBDevice"}), {"Status": "Failure"})
        self.assertEqual(conn.Lockdown({"Request": "Restart"}), {"Status": "Failure"})
        self.assertEqual(conn.Lockdown({"Request": "Dance"}), {"Status": "UnknownRequest"})

    def test_springboard(self):
        self.Phone(apps={"com.example.notes": {"/Documents/": None}})
        conn = self.Service(UDID, "com.apple.springboardservices")
        dock, page = conn.Lockdown({"command": "getIconState", "formatVersion": "2"})
        self.assertEqual([icon["bundleIdentifier"] for icon in page], ["com.example.notes"])
        self.assertEqual(conn.Lockdown({"command": "getIconPNGData", "bundleId": "com.example.notes"})["pngData"][:4],
                         b"\x89PNG")

    def test_house_arrest(self):
        apps = {"com.example.notes": {"/Documents/a.txt": "A", "/Library/Preferences/": None, "/tmp/": None},
                "com.example.dev": {"/Library/": None}}
        for version, vend, bundle, expected in (
                ("9.3.5", "VendDocuments", "com.example.notes", ["Documents"]),
                ("9.3.5", "VendContainer", "com.example.notes", "ERR vend InstallationLookupFailed"),
                ("9.3.5", "VendContainer", "com.example.dev", ["Library"]),
                ("9.3.5", "VendDocuments", "com.example.dev", "ERR vend InstallationLookupFailed"),
                ("8.2", "VendContainer", "com.example.notes", ["Documents", "Library", "tmp"]),
                ("9.3.5", "VendDocuments", "com.example.none", "ERR vend ApplicationLookupFailed")):
            with self.subTest(version=version, vend=vend, bundle=bundle):
                self.Phone(version, apps=apps, services={"Apps": {"com.example.dev": {"SignerIdentity": "iPhone Developer: Sim",
                                                                             "ApplicationDSID": 0}}})
                rc, out, err = self.Client("app", UDID, vend, bundle, "ls", "/", "ls", "/Documents")
                lines = out.splitlines()
                if isinstance(expected, str):
                    self.assertEqual(lines[0], expected)
                else:
                    self.assertEqual([l.split(" ", 1)[1] for l in lines if l.startswith("ls ") and
                                      not l.endswith((" .", " .."))][:len(expected)], expected)
                self.sim.Remove(UDID)
        self.Phone(apps=apps)
        rc, out, err = self.Client("app", UDID, "VendDocuments", "com.example.notes", "get", "/Documents/a.txt",
                                   os.path.join(self.tmp, "a.txt"), "ls", "/Library", "ls", "/../..")
        self.assertEqual(out.splitlines(), ["OK get", "ERR ls 10", "ERR ls 10"])

    def test_installation_proxy(self):
        self.Phone(apps={"com.example.a": {}, "com.example.b": {}, "com.example.c": {}},
                   services={"Apps": {"com.example.b": {"SignerIdentity": "iPhone Developer: Sim", "ApplicationDSID": 0}}})
        conn = self.Service(UDID, "com.apple.mobile.installation_proxy")
        conn.SendFrame({"Command": "Browse", "ClientOptions": {"ApplicationType": "User"}})
        apps = []
        while True:
            reply = recv_plist_frame(conn.sock)
            apps += reply.get("CurrentList", [])
            if reply["Status"] == "Complete":
                break
        self.assertEqual([(a["CFBundleIdentifier"], a["ApplicationDSID"]) for a in apps],
                         [("com.example.a", 1000001), ("com.example.b", 0), ("com.example.c", 1000001)])
