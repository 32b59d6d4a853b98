"""The iOS device object against simulated iPhones: connection, lockdown values, services and messages."""
import os
import time
import unittest

from iosprobe import DeviceTestCase, test_log

UDID = "00008030-000A11B22C33D44E"
MEDIA_DB = "iTunes_Control/iTunes/iTunesCDB"
CLOSED = {"connected": False, "session": False}
RESOURCES = os.environ.get("TAVRO_BUNDLE_RESOURCES", "")


class ConnectTest(DeviceTestCase):
    def test_connect_results(self):
        def forget_host(phone):
            phone.paired_hosts.clear()

        rows = [
            ("paired phone", {"Paired": True}, None, 0),
            ("phone that trusts the computer is paired", {}, None, 0),
            ("pairing refused", {"RefusePairing": "UserDeniedPairing"}, None, 1005),
            ("pair record the phone no longer trusts", {"Paired": True}, forget_host, 2001),
            ("session refused", {"Paired": True, "RefuseSession": True}, None, 2002),
            ("no media file service", {"Paired": True, "DisabledServices": ["com.apple.afc"]}, None, 2011),
            ("no root file service", {"Paired": True, "AFC2": False}, None, 0),
        ]
        for i, (name, flags, prepare, code) in enumerate(rows):
            with self.subTest(name):
                udid = "%s%02d" % (UDID[:-2], i)
                phone = self.AddPhone(udid, flags=flags)
                if prepare:
                    prepare(phone)
                probe = self.Probe(udid)
                self.assertEqual(probe("connect"), {"connect": code})
                self.assertEqual(probe("state"), CLOSED)
                if code == 0:
                    started = phone.started_services
                    self.assertIn("com.apple.afc", started)
                    self.assertIn("com.apple.mobile.notification_proxy", started)
                    self.assertEqual("com.apple.afc2" in started, flags.get("AFC2", True))
                probe.close()

    def test_unreachable_phone_fails_2000(self):
        self.AddPhone(UDID, flags={"Paired": True})
        probe = self.Probe(UDID)
        self.sim.Detach(UDID)
        self.assertEqual(probe("connect"), {"connect": 2000})
        self.assertEqual(probe("state"), CLOSED)
        self.assertEqual(probe("disconnect"), {"disconnect": 0})

    def test_blank_media_db_only_where_missing_or_empty(self):
        # The bundle's blank database (one our reader accepts) goes up where the phone has none or an empty one;
        # a phone with a database, or whose file information fails, keeps it.
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            blank = f.read()
        self.assertEqual(b"mhbd", blank[:4])
        busy = {"/" + MEDIA_DB: 10}
        rows = [("missing", None, {}, blank), ("empty", b"", {}, blank),
                ("present", b"existing database", {}, b"existing database"),
                ("information fails", b"real database", {"AFCFailInfo": busy}, b"real database")]
        for i, (name, content, flags, after) in enumerate(rows):
            with self.subTest(name):
                udid = "%s%02d" % (UDID[:-2], i)
                files = {"/iTunes_Control/iTunes/": None}
                if content is not None:
                    files["/" + MEDIA_DB] = content
                phone = self.AddPhone(udid, flags=dict(flags, Paired=True), files=files)
                probe = self.Probe(udid)
                self.assertEqual(probe("connect"), {"connect": 0})
                with open(os.path.join(phone.root, MEDIA_DB), "rb") as f:
                    self.assertEqual(f.read(), after)
                probe.close()

    def test_disconnect_and_reconnect_leave_nothing_open(self):
        self.AddPhone(UDID, flags={"Paired": True})
        probe = self.Probe(UDID)
        self.assertEqual(probe("connect"), {"connect": 0})
        before = probe("counts")
        for _ in range(10):
            self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(probe("counts"), before)
        self.assertEqual(probe("disconnect"), {"disconnect": 0})
        after = probe("counts")
        self.assertLess(after["fds"], before["fds"])
        self.assertLess(after["threads"], before["threads"])
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(probe("release"), {"release": True})
        self.assertEqual(probe("counts"), after)


class LockdownTest(DeviceTestCase):
    def test_values(self):
        phone = self.AddPhone(UDID, values={"DeviceName": "Alice"}, flags={"Paired": True},
                              domains={"com.apple.mobile.data_sync": {"Contacts": {"Enabled": True}}})
        probe = self.Probe(UDID)
        self.assertEqual(probe("get", "DeviceName", "-"), {"get": True, "value": "Alice"})
        self.assertEqual(probe("get", "-", "com.apple.mobile.data_sync"),
                         {"get": True, "value": {"Contacts": {"Enabled": True}}})
        self.assertEqual(probe("get", "NoSuchKey", "-"), {"get": False, "value": None})
        self.assertEqual(probe("set", "DeviceName", "-", "Bob"), {"set": True})
        self.assertEqual(phone.values["DeviceName"], "Bob")
        self.assertEqual(probe("get", "DeviceName", "-"), {"get": True, "value": "Bob"})
        self.assertEqual(probe("state"), CLOSED)

    def test_refused_write_and_unreachable_phone(self):
        self.AddPhone(UDID, flags={"Paired": True, "RefuseSetValue": True})
        probe = self.Probe(UDID)
        self.assertEqual(probe("set", "DeviceName", "-", "Bob"), {"set": False})
        self.assertEqual(probe("state"), CLOSED)
        self.sim.Detach(UDID)
        self.assertEqual(probe("get", "DeviceName", "-"), {"get": False, "value": None})
        self.assertEqual(probe("start", "com.orlinde.test.echo"), {"start": False, "handle": False})
        self.assertEqual(probe("state"), CLOSED)

    def test_disk_space(self):
        self.AddPhone(UDID, flags={"Paired": True, "FSTotalBytes": 64000000000, "FSFreeBytes": 12345678})
        probe = self.Probe(UDID)
        self.assertEqual(probe("disk"), {"free": 0, "total": 0})  # no file service before the connect
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(probe("disk"), {"free": 12345678, "total": 64000000000})


class ServiceTest(DeviceTestCase):
    def test_framed_exchange_with_xml_and_binary_replies(self):
        for i, binary in enumerate([False, True]):
            with self.subTest(binary=binary):
                udid = "%s%02d" % (UDID[:-2], i)
                self.AddPhone(udid, flags={"Paired": True, "EchoBinary": binary})
                probe = self.Probe(udid)
                self.assertEqual(probe("start", "com.orlinde.test.echo"), {"start": True, "handle": True})
                self.assertEqual(probe("state"), CLOSED)  # the service outlives the session
                for text in ["first", "second"]:
                    self.assertEqual(probe("echo", text),
                                     {"sent": True, "received": True, "reply": {"Echo": {"Text": text}}})
                self.assertEqual(probe("close"), {"close": True})
                probe.close()

    def test_refused_starts(self):
        self.AddPhone(UDID, flags={"Paired": True, "EscrowBag": False})
        probe = self.Probe(UDID)
        self.assertEqual(probe("start", "com.example.none"), {"start": False, "handle": False})
        self.assertEqual(probe("start", "com.apple.mobilebackup2"), {"start": False, "handle": False})
        self.assertEqual(probe("state"), CLOSED)

    def test_devicelink_version_exchange(self):
        rows = [
            ("phone major greater", [300, 0], True, ["DLMessageVersionExchange", "DLVersionsOk", 300]),
            ("phone minor greater", [100, 2], False,
             ["DLMessageVersionExchange", "DLErrorAcceptingDeviceLinkGreater", 100]),
            ("same version", [100, 0], True, ["DLMessageVersionExchange", "DLVersionsOk", 100]),
        ]
        for i, (name, offer, ready, answer) in enumerate(rows):
            with self.subTest(name):
                udid = "%s%02d" % (UDID[:-2], i)
                phone = self.AddPhone(udid, flags={"Paired": True, "DLVersion": offer})
                probe = self.Probe(udid)
                self.assertEqual(probe("start", "com.orlinde.test.devicelink")["start"], True)
                self.assertEqual(probe("dlversion", 100, 0), {"dlversion": ready})
                if ready:
                    reply = probe("dlstatus")
                    self.assertEqual(reply["reply"][0], "DLMessageProcessMessage")
                    self.assertEqual(probe("dldisconnect", "bye"), {"dldisconnect": True})
                probe("close")
                log = test_log(phone)
                deadline = time.monotonic() + 2
                while len(log) < (3 if ready else 1) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(log[0], answer)
                if ready:
                    self.assertEqual(log[1], ["DLMessageStatusResponse", 0, "___EmptyParameterString___",
                                              "___EmptyParameterString___"])
                    self.assertEqual(log[2], ["DLMessageDisconnect", "bye"])
                probe.close()


if __name__ == "__main__":
    unittest.main()
