#!/usr/bin/env python3
"""Checks the simulated phone's file sync, install sessions and bug report with Debian's own adb."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from test_with_debian_adb import free_port  # noqa: E402


class DebianAdbSyncAgainstSimulator(unittest.TestCase):
    features = None  # the default scenario's

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="adbsimsync")
        cls.scenario = os.path.join(cls.tmp, "phone")
        shutil.copytree(os.path.join(HERE, "scenarios", "default"), cls.scenario)
        if cls.features is not None:
            with open(os.path.join(cls.scenario, "device.json"), "w", encoding="utf-8") as f:
                json.dump({"features": cls.features}, f)
        cls.sim = subprocess.Popen([sys.executable, os.path.join(HERE, "simulator.py"), "--port", "0",
                                    "--scenario", cls.scenario], stdout=subprocess.PIPE, text=True)
        cls.serial = cls.sim.stdout.readline().strip().rsplit(" ", 1)[-1]
        cls.env = dict(os.environ, HOME=cls.tmp, TMPDIR=cls.tmp, ANDROID_ADB_SERVER_PORT=str(free_port()))
        cls.adb("start-server")
        cls.adb("connect", cls.serial)
        for _ in range(100):
            if "%s\tdevice" % cls.serial in cls.adb("devices").stdout.decode():
                break
            time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.adb("kill-server")
        cls.sim.terminate()
        cls.sim.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def adb(cls, *args):
        return subprocess.run(["adb"] + list(args), env=cls.env, capture_output=True, timeout=60)

    def dev(self, *args):
        return self.adb("-s", self.serial, *args)

    def phone(self, path):
        return os.path.join(self.scenario, "fs", path.lstrip("/"))

    def test_push_pull_round_trip(self):
        data = os.urandom(300000)
        local = os.path.join(self.tmp, "up.bin")
        with open(local, "wb") as f:
            f.write(data)
        self.assertEqual(self.dev("push", local, "/sdcard/up.bin").returncode, 0)
        with open(self.phone("/sdcard/up.bin"), "rb") as f:
            self.assertEqual(f.read(), data)
        back = os.path.join(self.tmp, "down.bin")
        self.assertEqual(self.dev("pull", "/sdcard/up.bin", back).returncode, 0)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_listing_and_refused_push(self):
        listing = self.dev("ls", "/sdcard/Download").stdout.decode()
        self.assertIn(" hello.txt\n", listing)
        local = os.path.join(self.tmp, "x.txt")
        with open(local, "w") as f:
            f.write("x")
        refused = self.dev("push", local, "/newtop/x.txt")
        self.assertNotEqual(refused.returncode, 0)
        self.assertIn(b"Read-only file system", refused.stdout + refused.stderr)

    def test_install_multiple_with_session(self):
        apk = os.path.join(self.tmp, "a.apk")
        with open(apk, "wb") as f:
            f.write(b"PK\x03\x04apk")
        result = self.dev("install-multiple", apk)
        self.assertIn(b"Success", result.stdout + result.stderr)

    def test_zipped_bugreport(self):
        result = self.dev("bugreport", os.path.join(self.tmp, "br.zip"))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertTrue(os.path.getsize(os.path.join(self.tmp, "br.zip")) > 0)


class DebianAdbSyncV2AgainstSimulator(DebianAdbSyncAgainstSimulator):
    """The same checks with the v2 stat and listing forms advertised, which Debian's adb then uses."""
    features = ["shell_v2", "cmd", "stat_v2", "ls_v2"]


if __name__ == "__main__":
    unittest.main()
