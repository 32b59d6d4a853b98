"""notification_proxy: clients observe and post through idevicenotificationproxy, the phone relays."""
import time
import unittest

from simtest import SimTestCase

UDID = "00008030-0000000000000B0B"


class NotificationTest(SimTestCase):
    def WaitObservers(self, name, count):
        deadline = time.time() + 10
        while time.time() < deadline:
            if self.sim.PostedNotifications(UDID) is not None and self.InterObservers(name) >= count:
                return
            time.sleep(0.05)
        self.fail("observers never registered")

    def InterObservers(self, name):
        hub = self.sim.Phone(UDID).notifications
        if hub is None:
            return 0
        with hub.lock:
            return sum(1 for names in hub.observers.values() if name in names)

    def test_observe_post_and_relay(self):
        self.AddPhone(UDID)
        watcher = self.Start("stdbuf", "-oL", "idevicenotificationproxy", "-u", UDID, "observe",
                             "com.apple.itunes-mobdev.syncWillStart", "com.example.other")
        try:
            self.WaitObservers("com.example.other", 1)
            self.assertEqual(self.sim.PostNotification(UDID, "com.apple.itunes-mobdev.syncWillStart"), 1)
            self.assertEqual(self.sim.PostNotification(UDID, "com.example.unwatched"), 0)
            rc, out, err = self.Run("idevicenotificationproxy", "-u", UDID, "post", "com.example.other")
            self.assertEqual(rc, 0, out + err)
            seen = []
            deadline = time.time() + 10
            while len(seen) < 2 and time.time() < deadline:
                line = watcher.stdout.readline()
                if line.startswith("> "):
                    seen.append(line[2:].strip())
            self.assertEqual(seen, ["com.apple.itunes-mobdev.syncWillStart", "com.example.other"])
            self.assertEqual(self.sim.PostedNotifications(UDID), ["com.example.other"])
        finally:
            watcher.terminate()
            watcher.wait(timeout=10)


if __name__ == "__main__":
    unittest.main()
