"""Test base: a simulator with the device probe or the sample host driving the library against it."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "ios"))

from simtest import SimTestCase  # noqa: E402
from iossim.svc.orlinde_test import test_log  # noqa: E402,F401

PROBE = os.environ.get("IOS_DEVICE_PROBE", "")
HOST = os.environ.get("TAVRO_HOST", "")
RESOURCES = os.environ.get("TAVRO_BUNDLE_RESOURCES", "")


class Probe:
    """One ios_device_probe process: each command returns the parsed answer line."""

    def __init__(self, env):
        self.proc = subprocess.Popen([PROBE], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def __call__(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the probe ended")
        return json.loads(line)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        self.proc.stdout.close()


class DeviceTestCase(SimTestCase):
    def setUp(self):
        if not PROBE:
            self.skipTest("IOS_DEVICE_PROBE is not set")
        super().setUp()
        self.env["TAVRO_EXE_PATH"] = os.environ.get("TAVRO_EXE_PATH", "")

    def Probe(self, udid, kind="USB"):
        probe = Probe(self.env)
        self.addCleanup(probe.close)
        self.assertEqual(probe("wait", udid, kind), {"wait": True})
        return probe
