"""simulator.py with the default phone: ready line, every lockdown domain it carries, control commands, request log."""
import json
import os
import plistlib
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "scenarios", "default")
with open(os.path.join(DEFAULT, "phone.plist"), "rb") as _f:
    SCENARIO = plistlib.load(_f)
UDID = SCENARIO["UDID"]


class DefaultPhoneTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="iossim-launch-")
        cls.socket = os.path.join(cls.tmp.name, "mux.sock")
        cls.proc = subprocess.Popen([sys.executable, os.path.join(HERE, "simulator.py"), "--socket", cls.socket,
                                     "--scenario", DEFAULT], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        cls.ready = cls.proc.stdout.readline()
        cls.env = dict(os.environ, USBMUXD_SOCKET_ADDRESS="UNIX:" + cls.socket)

    @classmethod
    def tearDownClass(cls):
        cls.proc.send_signal(signal.SIGTERM)
        cls.proc.wait(timeout=10)
        cls.proc.stdin.close()
        cls.proc.stdout.close()
        cls.tmp.cleanup()

    def Command(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def Tool(self, *argv):
        proc = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=20)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout

    def test_ready_line_and_listing(self):
        self.assertEqual(self.ready.strip(), "READY " + self.socket)
        self.assertIn(UDID, self.Tool("idevice_id", "-l").split())

    def test_every_domain_answers(self):
        for domain, table in SCENARIO["Domains"].items():
            with self.subTest(domain=domain):
                out = self.Tool("ideviceinfo", "-u", UDID, "-q", domain, "-x")
                self.assertEqual(plistlib.loads(out.encode()), table)
        top = plistlib.loads(self.Tool("ideviceinfo", "-u", UDID, "-x").encode())
        for key in ("IntegratedCircuitCardIdentity", "PhoneNumber", "InternationalMobileEquipmentIdentity",
                    "RegionInfo", "PartitionType", "BuildVersion", "WiFiAddress", "CPUArchitecture",
                    "BluetoothAddress", "TimeZoneOffsetFromUTC", "SerialNumber", "ProductType", "ProductVersion"):
            self.assertIn(key, top)

    def test_request_log_and_copy(self):
        self.Tool("ideviceinfo", "-u", UDID, "-q", "com.apple.mobile.battery", "-k", "BatteryCurrentCapacity")
        answer = self.Command("requests " + UDID + " lockdown")
        self.assertTrue(answer.startswith("OK "), answer)
        requests = json.loads(answer[3:])
        self.assertIn({"Request": "GetValue", "Domain": "com.apple.mobile.battery", "Key": "BatteryCurrentCapacity",
                       "Label": "ideviceinfo"}, requests)
        root = self.Command("root " + UDID)[3:]
        self.assertNotEqual(os.path.realpath(root), os.path.realpath(os.path.join(DEFAULT, "fs")))
        self.assertTrue(os.path.isfile(os.path.join(root, "iTunes_Control", "iTunes", "iTunesPrefs")))
        self.assertTrue(self.Command("requests nobody").startswith("ERR"))


if __name__ == "__main__":
    unittest.main()
