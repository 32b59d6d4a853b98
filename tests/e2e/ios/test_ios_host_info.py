"""The sample host against the default simulated iPhone: device information, battery and a screenshot."""
import json
import os
import plistlib
import shutil
import struct

from iosprobe import Host, NeedsHost, SimTestCase

DEFAULT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios", "scenarios", "default")


class HostInfoTest(NeedsHost, SimTestCase):
    def test_information_battery_and_screenshot(self):
        folder = os.path.join(self.tmp, "phone")
        shutil.copytree(DEFAULT, folder)
        with open(os.path.join(folder, "phone.plist"), "rb") as f:
            udid = plistlib.load(f)["UDID"]
        picture = os.path.join(self.tmp, "screen.png")
        host = Host.Connecting(self, "GetDeviceInfo", "GetBatteryState",
                               "GetScreenShortcut=" + json.dumps({"picture": picture}))
        self.sim.AddPhone(folder)
        self.assertEqual(host.Next({"event": "attached"})["id"], udid)
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        info = host.Next({"call": "GetDeviceInfo"})
        print(json.dumps(info))
        self.assertEqual(info["code"], 0)
        summary = info["result"]
        self.assertEqual((summary["DeviceName"], summary["Model"], summary["SDKVersionID"], summary["Power"],
                          summary["PhoneNumber"], summary["PreventiTunesAutoStart"]),
                         ("Sim iPhone", "iPhone 6S", 935, 87, ["+1 (555) 010-0101"], False))
        battery = host.Next({"call": "GetBatteryState"})
        print(json.dumps(battery))
        self.assertEqual(battery["code"], 0)
        self.assertEqual((battery["result"]["Power"], battery["result"]["CycleCount"]), (87, 312))
        shot = host.Next({"call": "GetScreenShortcut"})
        print(json.dumps(shot))
        self.assertEqual(shot["code"], 0)
        with open(picture, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", data[16:24]), (375, 667))
