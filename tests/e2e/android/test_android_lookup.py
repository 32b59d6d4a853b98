"""Devices adb does not list, classified by the monitor's cache and the device lookup (a loopback stand-in
that checks each request's signature): which replies report a device, which are remembered so that a replug
asks nothing, a lookup that cannot be made or never ends, and the signing key in no log or output."""
import os
import time
import unittest

from androidprobe import AndroidTestCase, HostRun, WAIT_PERCENT, device_id, wait_adb_server
from device_lookup import KEY, DeviceLookup

# Whole seconds the lookup may take at the tests' wait percentage.
LOOKUP_TIMEOUT = 1.5


class LookupTest(AndroidTestCase):
    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        self.lookup = DeviceLookup(log=os.path.join(self.tmp, "lookup.log"))
        self.addCleanup(self.lookup.close)
        self.Settings(self.lookup.base)
        self.env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)
        self.host = HostRun(self, self.env, "--workdir", self.work, "--wait", "20")
        self.host.wait_for(lambda lines: {"code": 0, "monitor": "StartListen"} in lines)
        wait_adb_server(int(self.env["ANDROID_ADB_SERVER_PORT"]))
        self.location = 0x1200000

    def Settings(self, base):
        with open(os.path.join(self.work, "Tavro.ini"), "w", encoding="utf-8") as f:
            f.write("[Tavro]\nDeviceLookupBaseUrl=%s\nDeviceLookupKey=%s\n" % (base, KEY))

    def Plug(self, vendor, product, location=None):
        """A device without adb on the bus; its file name and location."""
        if location is None:
            self.location += 0x10000
            location = self.location
        name = "dev-%X.json" % location
        self.bus.write(name, {"vendor": vendor, "product": product, "location": location})
        return name, location

    def Reported(self, location):
        return [line for line in self.host.lines() if line.get("id") == device_id(location)]

    def Settle(self, asked, seconds=0.4):
        """Waits until the lookup was asked that often, then for the scan to end."""
        deadline = time.monotonic() + 10
        while len(self.lookup.requests) < asked and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual(len(self.lookup.requests), asked)
        time.sleep(seconds)


    def test_replies_the_cache_and_failed_lookups(self):
        # A reply naming the pair reports the device once; the pair is kept, so another device of that kind
        # asks nothing.
        self.lookup.reply = {"code": 1, "data": [{"vid": "2222", "pid": "3"}, {"vid": "FFFF", "pid": "1"}]}
        name, location = self.Plug(0x2222, 0x3)
        self.host.wait_for(lambda lines: self.Reported(location))
        self.Settle(1)
        self.assertEqual([r["pairs"] for r in self.lookup.requests], [[["2222", "3"]]])
        self.assertTrue(self.lookup.requests[0]["signed"])
        self.assertEqual(self.lookup.requests[0]["path"], "/api/client?type=1101&action=finddev")
        self.assertEqual([line["event"] for line in self.Reported(location)], ["attached"])
        _, other = self.Plug(0x2222, 0x3)
        self.host.wait_for(lambda lines: self.Reported(other))
        self.assertEqual(len(self.lookup.requests), 1)
        self.assertEqual([line["event"] for line in self.Reported(location)], ["attached"])

        # (reply, whether the pair is remembered as no phone)
        cases = [({"code": 1, "data": []}, True), ({"code": 0, "data": [{"vid": "3333", "pid": "2"}]}, True),
                 ({"code": 1}, True), ([{"vid": "3333", "pid": "4"}], False), (17, False), ("not json", False)]
        asked = 1
        for n, (reply, remembered) in enumerate(cases):
            with self.subTest(reply=reply):
                self.lookup.reply = reply
                _, location = self.Plug(0x3333, n + 1)
                asked += 1
                self.Settle(asked)
                self.assertEqual(self.Reported(location), [])
                _, other = self.Plug(0x3333, n + 1)
                asked += 0 if remembered else 1
                self.Settle(asked, seconds=0.8)
                self.assertEqual(self.Reported(other), [])

        # No service to reach, and one that never answers: nothing is remembered, and the scan ends at the
        # time-out, so the next one works.
        closed = DeviceLookup()
        closed.close()
        self.Settings(closed.base)
        _, location = self.Plug(0x4444, 0x1)
        time.sleep(1)
        self.assertEqual(self.Reported(location), [])
        self.Settings(self.lookup.base)
        self.lookup.reply = "hang"
        started = time.monotonic()
        self.Plug(0x4444, 0x2)
        self.Settle(asked + 1, seconds=0)
        self.lookup.reply = {"code": 1, "data": [{"vid": "4444", "pid": "3"}, {"vid": "4444", "pid": "1"}]}
        _, location = self.Plug(0x4444, 0x3)
        self.host.wait_for(lambda lines: self.Reported(location))
        self.assertLess(time.monotonic() - started, LOOKUP_TIMEOUT + 4)
        # The hung device is still unknown, so a later scan may ask for it again, before or after the new one.
        after_hang = [r["pairs"] for r in self.lookup.requests[asked + 1:]]
        self.assertIn([["4444", "3"]], after_hang)
        self.assertEqual([pairs for pairs in after_hang if pairs != [["4444", "2"]]], [[["4444", "3"]]])

        lines = self.host.finish()
        with open(os.path.join(self.tmp, "log", "TavroVestrel.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertGreaterEqual(log.count("NetCore_HttpRequest fail"), 2)
        for text in (log, str(lines), "\n".join(self.host.errors)):
            self.assertNotIn(KEY, text)


if __name__ == "__main__":
    unittest.main()
