"""Fifty plug and unplug cycles under one monitor, then its destruction: no thread, descriptor or USB callback
of it is left (counted against a monitor that saw nothing), and a device plugged afterwards starts nothing."""
import os
import time
import unittest

from androidprobe import MONITOR_PROBE, AndroidTestCase, Probe, WAIT_PERCENT
from device_lookup import KEY, DeviceLookup

ROUNDS = 10
AT_ONCE = 5


class MonitorTeardownTest(AndroidTestCase):
    def test_fifty_cycles_leave_nothing_behind(self):
        if not MONITOR_PROBE:
            self.skipTest("MONITOR_PROBE is not set")
        lookup = DeviceLookup(reply={"code": 1, "data": [{"vid": "18D1", "pid": "4EE7"}]})
        self.addCleanup(lookup.close)
        work = os.path.join(self.tmp, "work")
        os.makedirs(work)
        with open(os.path.join(work, "Tavro.ini"), "w", encoding="utf-8") as f:
            f.write("[Tavro]\nDeviceLookupBaseUrl=%s\nDeviceLookupKey=%s\n" % (lookup.base, KEY))
        # The devices are phones by the lookup alone: no adb server is started.
        env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT, TAVRO_EXE_PATH="/nonexistent/a/b/c/d/e/f")
        probe = Probe([MONITOR_PROBE], env)
        self.addCleanup(probe.close)

        def settled_counts():
            time.sleep(1.5)  # scans and the guard's pass have ended
            return probe("counts")

        self.assertEqual(probe("init", work), {"init": 0})
        self.assertEqual(probe("destroy"), {"destroy": True})
        baseline = settled_counts()

        self.assertEqual(probe("init", work), {"init": 0})
        expected = 0
        for round_ in range(ROUNDS):
            names = ["r%d-%d.json" % (round_, n) for n in range(AT_ONCE)]
            for n, name in enumerate(names):
                self.bus.write(name, {"vendor": 0x18D1, "product": 0x4EE7, "location": 0x1500000 + n * 0x10000})
            expected += AT_ONCE
            self.assertEqual(probe("wait", expected), {"events": expected}, "round %d attached" % round_)
            for name in names:
                self.bus.remove(name)
            expected += AT_ONCE
            self.assertEqual(probe("wait", expected), {"events": expected}, "round %d detached" % round_)
        events = probe("events")["events"]
        self.assertEqual(sum(1 for e in events if e["change"] == 1), ROUNDS * AT_ONCE)
        self.assertEqual(sum(1 for e in events if e["change"] == 2), ROUNDS * AT_ONCE)
        self.assertEqual(len(lookup.requests), 1, "the pair is asked once, then remembered")
        self.assertEqual(probe("destroy"), {"destroy": True})
        self.assertEqual(settled_counts(), baseline)

        # The watcher no longer calls the destroyed monitor.
        self.bus.write("late.json", {"vendor": 0x18D1, "product": 0x4EE7, "location": 0x1600000})
        self.assertEqual(settled_counts(), baseline)
        self.assertEqual(len(probe("events")["events"]), 2 * ROUNDS * AT_ONCE)
        self.assertEqual(probe.close(), 0)


if __name__ == "__main__":
    unittest.main()
