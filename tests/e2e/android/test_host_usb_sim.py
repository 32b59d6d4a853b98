"""The sample host's Android monitor with three devices on a simulated USB bus, run after run."""
import unittest

from androidprobe import AndroidTestCase, RunHost


class HostOnSimulatedBusTest(AndroidTestCase):
    def test_twenty_runs_answer_start_listen_and_exit_cleanly(self):
        for n, location in enumerate((0x14100000, 0x01142000, 0x1)):
            self.bus.write("dev%d.json" % n, {"vendor": 0x18D1, "product": 0x4EE7, "location": location})
        for lines in RunHost(self, self.env, "--wait", "1", runs=20):
            self.assertIn({"code": 0, "monitor": "Init"}, lines)
            self.assertIn({"code": 0, "monitor": "StartListen"}, lines)


if __name__ == "__main__":
    unittest.main()
