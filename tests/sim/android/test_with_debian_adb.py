#!/usr/bin/env python3
"""Checks the simulated phone with Debian's own adb client against Debian's own adb server."""

import ctypes
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CLONE_NEWNET = 0x40000000


def enter_own_network():
    """A network namespace of our own with loopback up, when allowed; the fixed ports are then ours."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNET) != 0:
        return False
    return subprocess.call(["ip", "link", "set", "lo", "up"]) == 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class DebianAdbAgainstSimulator(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="adbsim")
        cls.scenario = os.path.join(cls.tmp, "phone")
        shutil.copytree(os.path.join(HERE, "scenarios", "default"), cls.scenario)
        cls.sim = subprocess.Popen([sys.executable, os.path.join(HERE, "simulator.py"), "--port", "0",
                                    "--scenario", cls.scenario], stdout=subprocess.PIPE, text=True)
        line = cls.sim.stdout.readline()
        cls.serial = line.strip().rsplit(" ", 1)[-1]
        cls.env = dict(os.environ, HOME=cls.tmp, TMPDIR=cls.tmp, ANDROID_ADB_SERVER_PORT=str(free_port()))
        cls.adb("start-server")
        cls.adb("connect", cls.serial)
        for _ in range(100):
            if "%s\tdevice" % cls.serial in cls.adb("devices").stdout:
                break
            time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        cls.adb("kill-server")
        cls.sim.terminate()
        cls.sim.wait()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def adb(cls, *args, stdin=None):
        return subprocess.run(["adb"] + list(args), env=cls.env, capture_output=True, text=True, timeout=30,
                              input=stdin)

    def shell(self, *args):
        return self.adb("-s", self.serial, "shell", *args)

    def test_listed_with_banner(self):
        out = self.adb("devices", "-l").stdout
        self.assertIn(self.serial, out)
        self.assertIn("model:Zentrova_Simulated_Phone", out)

    def test_shell_protocol_streams_and_exit_codes(self):
        rows = [
            (["getprop", "ro.serialno"], "ZSIM0001\n", "", 0),
            (["cat", "/sdcard/Download/hello.txt"], "Hello from the phone\n", "", 0),
            (["cat", "/missing"], "", "cat: /missing: No such file or directory\n", 1),
            (["nosuchtool"], "", "/system/bin/sh: nosuchtool: inaccessible or not found\n", 127),
            (["pm", "path", "com.zentrova.orlinde"], "package:/data/app/com.zentrova.orlinde-1/base.apk\n", "", 0),
            (["dumpsys", "battery"], None, "", 0),
        ]
        for words, out, err, code in rows:
            r = self.shell(*words)
            if out is not None:
                self.assertEqual(r.stdout, out, words)
            self.assertEqual(r.stderr, err, words)
            self.assertEqual(r.returncode, code, words)

    def test_plain_shell_mixes_streams(self):
        r = self.shell("-x", "cat", "/missing")
        self.assertEqual(r.stdout, "cat: /missing: No such file or directory\n")
        self.assertEqual(r.returncode, 0)

    def test_large_output(self):
        data = bytes(range(256)) * 1200
        with open(os.path.join(self.scenario, "fs", "sdcard", "big.bin"), "wb") as f:
            f.write(data)
        r = subprocess.run(["adb", "-s", self.serial, "exec-out", "cat /sdcard/big.bin"], env=self.env,
                           capture_output=True, timeout=30)
        self.assertEqual(r.stdout, data)

    def test_forward_reaches_phone_port(self):
        local = self.adb("-s", self.serial, "forward", "tcp:0", "tcp:22283").stdout.strip()
        with socket.create_connection(("127.0.0.1", int(local)), timeout=5) as s:
            s.sendall(b"ping")
            self.assertEqual(s.recv(4), b"ping")
        self.adb("-s", self.serial, "forward", "--remove", "tcp:" + local)

    def test_device_answers(self):
        self.assertEqual(self.adb("-s", self.serial, "remount").stdout, "remount succeeded\n")
        self.assertIn("restarting in TCP mode port: 5555",
                      self.adb("-s", self.serial, "tcpip", "5555").stdout)


if __name__ == "__main__":
    enter_own_network()
    unittest.main()
