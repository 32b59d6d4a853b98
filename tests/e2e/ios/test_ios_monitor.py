"""The iOS monitor through libOstrana and the sample host against simulated iPhones."""
import http.client
import socket
import time
import unittest

from iosprobe import HOST, Host, SimTestCase

UDID_A = "00008101-000A1B2C3D4E5F60"
UDID_B = "00008101-000A1B2C3D4E5F61"


def listening(port):
    with socket.socket() as s:
        s.settimeout(2)
        return s.connect_ex(("127.0.0.1", port)) == 0


class MonitorTest(SimTestCase):
    def setUp(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")
        super().setUp()

    def test_usb_phone_attach_connect_detach(self):
        host = Host.Connecting(self, "GetPlatform")
        self.AddPhone(UDID_A, flags={"Paired": True})
        self.assertEqual(host.Next({"event": "attached"}), {"event": "attached", "id": UDID_A, "mode": 0,
                                                            "platform": 2})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.assertEqual(host.Next({"call": "GetPlatform"})["result"], 2)
        self.sim.Detach(UDID_A)
        self.assertEqual(host.Next({"event": "detached"})["id"], UDID_A)

    def test_ports_count_up_and_are_not_reused(self):
        host = Host.Listening(self)
        self.AddPhone(UDID_A, flags={"Paired": True})
        host.Next({"event": "attached", "id": UDID_A})
        self.assertTrue(listening(22483))
        # A request without the device's media token is answered "not found" and reads nothing.
        media = http.client.HTTPConnection("127.0.0.1", 22483, timeout=5)
        media.request("GET", "/photo/1.jpg")
        self.assertEqual(media.getresponse().status, 404)
        media.close()
        self.AddPhone(UDID_B, flags={"Paired": True})
        host.Next({"event": "attached", "id": UDID_B})
        self.assertTrue(listening(22484))
        self.sim.Detach(UDID_A)
        host.Next({"event": "detached", "id": UDID_A})
        self.assertFalse(listening(22483))
        self.sim.Attach(UDID_A, "USB")
        host.Next({"event": "attached", "id": UDID_A})
        self.assertTrue(listening(22485))
        self.assertFalse(listening(22483))
        self.assertTrue(listening(22484))

    def test_busy_port_is_skipped(self):
        blocker = socket.socket()
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        blocker.bind(("127.0.0.1", 22483))
        blocker.listen()
        self.addCleanup(blocker.close)
        host = Host.Listening(self)
        self.AddPhone(UDID_A, flags={"Paired": True})
        host.Next({"event": "attached", "id": UDID_A})
        self.assertTrue(listening(22484))

    def test_wifi_phone_only_when_allowed(self):
        rows = [("no setting", None, False), ("refused", "0", False), ("not exactly 1", "true", False),
                ("allowed", "1", True)]
        for i, (name, state, reported) in enumerate(rows):
            with self.subTest(name):
                udid = "%s%02d" % (UDID_A[:-2], i)
                args = []
                if state is not None:
                    args = ["--invoke", '{"Msg":"AllowIOSWIFI","State":"%s","ID":"%s"}' % (state, udid)]
                host = Host.Listening(self, *args)
                if args:
                    host.Next({"code": 0, "result": ""})
                self.AddPhone(udid, flags={"Paired": True, "USB": False, "WiFi": True})
                if reported:
                    self.assertEqual(host.Next({"event": "attached"})["mode"], 1)
                else:
                    self.assertTrue(host.Quiet({"event": "attached"}, 1.5))
                host.close()

    def test_two_phones_are_served_independently(self):
        host = Host.Connecting(self, "GetIdentify")
        self.AddPhone(UDID_A, flags={"Paired": True})
        self.AddPhone(UDID_B, flags={"Paired": True, "AFC2": False})
        ids = set()
        for _ in range(2):
            self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
            ids.add(host.Next({"call": "GetIdentify"})["result"])
        self.assertEqual(ids, {UDID_A, UDID_B})
        self.sim.Detach(UDID_B)
        self.assertEqual(host.Next({"event": "detached"})["id"], UDID_B)
        self.assertTrue(listening(22483) or listening(22484))

    def test_attach_detach_cycles_leave_nothing_behind(self):
        host = Host.Connecting(self)
        self.AddPhone(UDID_A, flags={"Paired": True})

        def connected():
            host.Next({"event": "attached", "id": UDID_A})
            self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)

        def replug():
            self.sim.Detach(UDID_A)
            host.Next({"event": "detached", "id": UDID_A})
            self.sim.Attach(UDID_A, "USB")

        connected()
        replug()
        connected()
        time.sleep(0.2)
        before = host.Counts()
        for _ in range(48):
            replug()
            connected()
        deadline = time.monotonic() + 5
        while host.Counts() != before and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(host.Counts(), before)


if __name__ == "__main__":
    unittest.main()
