"""Device scans of the sample host's Android monitor: one signed lookup for the new devices of a scan in their
order, a phone adb lists beside a device it does not (the phone reported once), and a burst of arrivals that
collapses into two scans."""
import os
import time
import unittest

from androidprobe import AndroidTestCase, HostRun, WAIT_PERCENT, device_id, wait_adb_server
from device_lookup import KEY, DeviceLookup, expected_body


class ScanTest(AndroidTestCase):
    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        self.lookup = DeviceLookup()
        self.addCleanup(self.lookup.close)
        with open(os.path.join(self.work, "Tavro.ini"), "w", encoding="utf-8") as f:
            f.write("[Tavro]\nDeviceLookupBaseUrl=%s/\nDeviceLookupKey=%s\n" % (self.lookup.base, KEY))
        self.env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)

    def Host(self, wait):
        host = HostRun(self, self.env, "--workdir", self.work, "--wait", str(wait))
        host.wait_for(lambda lines: {"code": 0, "monitor": "StartListen"} in lines)
        wait_adb_server(int(self.env["ANDROID_ADB_SERVER_PORT"]))
        time.sleep(0.8)  # the first scan has ended
        return host

    def Log(self):
        with open(os.path.join(self.tmp, "log", "TavroVestrel.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def Attached(self, host, location):
        return [line for line in host.events("attached") if line["id"] == device_id(location)]

    def test_one_signed_lookup_per_scan_and_a_phone_beside_a_device(self):
        host = self.Host(9)
        self.lookup.reply = {"code": 1, "data": [{"vid": "BB4", "pid": "C02"}]}
        self.bus.write("a.json", {"vendor": 0x0BB4, "product": 0x0C02, "location": 0x1310000})
        self.bus.write("b.json", {"vendor": 0x12D1, "product": 0x107E, "location": 0x1320000})
        host.wait_for(lambda lines: self.Attached(host, 0x1310000))
        self.assertEqual([r["body"] for r in self.lookup.requests], [expected_body([("BB4", "C02"), ("12D1", "107E")])])
        self.assertTrue(self.lookup.requests[0]["signed"])

        # The phone (adb lists it) and a device of a new kind come in one scan: one lookup, each reported once.
        self.lookup.reply = {"code": 1, "data": [{"vid": "2A70", "pid": "F00E"}]}
        phone = self.Phone("--usb-bus", self.bus.path, "--usb-location", "1330000")
        self.assertEqual(phone.control("plug"), "plugged")
        self.bus.write("c.json", {"vendor": 0x2A70, "product": 0xF00E, "location": 0x1340000})
        host.wait_for(lambda lines: self.Attached(host, 0x1330000) and self.Attached(host, 0x1340000))
        time.sleep(0.8)
        host.finish()
        self.assertEqual(len(self.Attached(host, 0x1330000)), 1)
        self.assertEqual(len(self.Attached(host, 0x1340000)), 1)
        self.assertEqual(self.Attached(host, 0x1320000), [])
        self.assertEqual([r["pairs"] for r in self.lookup.requests][1:], [[["2A70", "F00E"]]])

    def test_five_arrivals_at_once_leave_two_scans(self):
        host = self.Host(5)
        before = self.Log().count("scan thread is full")
        for n in range(5):
            self.bus.write("d%d.json" % n, {"vendor": 0x1D6B, "product": 2, "location": 0x1400000 + n * 0x10000})
        lines = host.finish()
        self.assertEqual(self.Log().count("scan thread is full") - before, 3)
        self.assertEqual(len(self.lookup.requests), 1, "the scan that went on asked once for all five")
        self.assertEqual(len(self.lookup.requests[0]["pairs"]), 5)
        self.assertEqual(host.events("attached"), [])
        self.assertIn({"event": "none", "message": "no device is attached"}, lines)


if __name__ == "__main__":
    unittest.main()
