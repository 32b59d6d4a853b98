"""The sample host's Android monitor on libudev, in a network namespace where no udev announces anything."""
import unittest

from androidprobe import AndroidTestCase, RunHost


class HostOnUdevTest(AndroidTestCase):
    def test_twenty_runs_answer_start_listen_and_exit_cleanly(self):
        env = dict(self.env)
        del env["TAVRO_USB_SIM"]
        for lines in RunHost(self, env, "--wait", "1", runs=20):
            self.assertIn({"code": 0, "monitor": "StartListen"}, lines)


if __name__ == "__main__":
    unittest.main()
