"""Debian's adb client beside the library: while the sample host's Android monitor runs, `adb devices` and
`adb shell` from Debian's client use the library's adb server (its front tells the TCP port the real server's
version), so neither side ends the other's server, and both list the simulated phone."""
import socket
import subprocess
import time
import unittest

from androidprobe import AndroidTestCase

DEBIAN_ADB = "/usr/bin/adb"


def identity(port):
    """The answer of the library's identity request on the port, or None when nothing answers."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            word = b"host:vestrelid"
            s.sendall(b"%04x" % len(word) + word)
            if s.recv(4) != b"OKAY":
                return None
            return s.recv(64)[4:].decode()
    except OSError:
        return None


class DebianAdbBesideTheLibrary(AndroidTestCase):
    def test_debian_adb_shares_the_librarys_server(self):
        if not subprocess.run(["test", "-x", DEBIAN_ADB]).returncode == 0:
            self.skipTest("Debian's adb is not installed")
        port = int(self.env["ANDROID_ADB_SERVER_PORT"])
        host = self.HostOnPhone(self.Scenario(), ["ConnectToDevice"], wait=40)
        host.wait_for(lambda lines: [line for line in lines if line.get("call") == "ConnectToDevice"])
        self.assertEqual(identity(port), "vestrelid")
        for _ in range(3):
            devices = subprocess.run([DEBIAN_ADB, "devices"], env=self.env, capture_output=True, text=True,
                                     timeout=60)
            self.assertEqual(devices.returncode, 0, devices.stderr)
            self.assertNotIn("killing", devices.stderr + devices.stdout)
            self.assertNotIn("daemon not running", devices.stderr + devices.stdout)
            serials = [line.split("\t")[0] for line in devices.stdout.splitlines() if line.endswith("\tdevice")]
            self.assertEqual(len(serials), 1, devices.stdout)
            shell = subprocess.run([DEBIAN_ADB, "-s", serials[0], "shell", "echo", "beside"], env=self.env,
                                   capture_output=True, text=True, timeout=60)
            self.assertEqual((shell.returncode, shell.stdout.strip()), (0, "beside"), shell.stderr)
            self.assertEqual(identity(port), "vestrelid", "Debian's adb replaced the library's server")
            time.sleep(0.5)
        lines = host.finish()
        self.assertEqual([line for line in lines if line.get("call") == "ConnectToDevice" and "code" in line],
                         [{"call": "ConnectToDevice", "code": 0}])
        self.assertEqual([line for line in lines if line.get("event") == "detached"], [])


if __name__ == "__main__":
    unittest.main()
