"""The iOS monitor's device table: deletion (also from inside the host's sink), one report per phone."""
import os
import time
import unittest

from iosprobe import MONITOR_PROBE, Host, SimTestCase
from test_ios_monitor import listening

UDID = "00008110-000C1D2E3F405162"


def closed_soon(port):
    """True when the port stops listening within two seconds."""
    deadline = time.monotonic() + 2
    while listening(port):
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)
    return True


class TableTest(SimTestCase):
    def setUp(self):
        if not MONITOR_PROBE:
            self.skipTest("IOS_MONITOR_PROBE is not set")
        super().setUp()

    def StartMonitor(self, *options):
        workdir = os.path.join(self.tmp, "work")
        os.makedirs(workdir, exist_ok=True)
        monitor = Host(self.env, workdir, argv=[MONITOR_PROBE, workdir] + list(options))
        self.addCleanup(monitor.close)
        self.assertEqual(monitor.Next({}), {"init": 0, "again": 0, "listen": 0})
        return monitor

    def Invoke(self, monitor, request):
        monitor.Send(request)
        return monitor.Next({"result": "untouched"} if "DeleteDevice" in request else {})

    def test_delete_from_inside_the_sink(self):
        monitor = self.StartMonitor("--delete-in-sink")
        self.AddPhone(UDID, flags={"Paired": True})
        attached = monitor.Next({"event": "attached"})
        self.assertEqual((attached["id"], attached["port"], attached["deleted"]), (UDID, 22483, 0))
        self.assertGreater(attached["deviceId"], 0)
        self.assertTrue(closed_soon(22483))
        self.sim.Detach(UDID)
        self.assertTrue(monitor.Quiet({"event": "detached"}, 1.0))
        self.sim.Attach(UDID, "USB")
        self.assertEqual(monitor.Next({"event": "attached"})["port"], 22484)

    def test_delete_request_leaves_the_connection_ignored_until_unplugged(self):
        monitor = self.StartMonitor()
        self.AddPhone(UDID, flags={"Paired": True})
        monitor.Next({"event": "attached", "id": UDID})
        self.assertEqual(self.Invoke(monitor, '{"Msg":"DeleteDevice","DevID":"no-such-phone"}')["code"], 0)
        self.assertEqual(self.Invoke(monitor, '{"Msg":"DeleteDevice","DevID":"%s"}' % UDID)["code"], 0)
        self.assertFalse(listening(22483))
        self.sim.Detach(UDID)
        self.assertTrue(monitor.Quiet({"event": "detached"}, 1.0))
        self.sim.Attach(UDID, "USB")
        self.assertEqual(monitor.Next({"event": "attached"})["port"], 22484)

    def test_same_phone_by_cable_and_wifi_is_reported_once(self):
        monitor = self.StartMonitor()
        monitor.Send('{"Msg":"AllowIOSWIFI","State":"1","ID":"%s"}' % UDID)
        monitor.Next({"code": 0})
        self.AddPhone(UDID, flags={"Paired": True, "USB": True, "WiFi": True})
        first = monitor.Next({"event": "attached"})
        self.assertTrue(monitor.Quiet({"event": "attached"}, 1.0))
        self.sim.Detach(UDID, "USB" if first["mode"] == 0 else "Network")
        self.assertEqual(monitor.Next({"event": "detached"})["id"], UDID)

    def test_refused_wifi_phone_leaves_no_trace(self):
        monitor = self.StartMonitor()
        self.AddPhone(UDID, flags={"Paired": True, "USB": False, "WiFi": True})
        self.assertTrue(monitor.Quiet({"event": "attached"}, 1.0))
        self.sim.Detach(UDID)
        self.assertTrue(monitor.Quiet({"event": "detached"}, 1.0))
        self.assertFalse(listening(22483))


if __name__ == "__main__":
    unittest.main()
