"""The sample host's Android monitor reading and controlling a simulated phone on the USB bus: its information, name
and battery, a screenshot into an awkward path, mirror frames, a restart, messages, groups, contacts and voice memos."""
import json
import os
import struct
import unittest

from androidprobe import AndroidTestCase
from test_android_info import INFO
from test_android_personal import STORES


class HostInfoTest(AndroidTestCase):
    def test_information_control_and_personal_data_through_the_hosts_calls(self):
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda a: dict(a, info=INFO))
        self.Edit(scenario, "personal.json", lambda _: STORES)
        picture = os.path.join(self.tmp, "shot 'a' \"b\" $(touch x); y.png")
        frame = os.path.join(self.tmp, "frame.png")
        memo = os.path.join(self.tmp, "memo.m4a")
        with open(memo, "wb") as f:
            f.write(b"m" * 64)
        sms = [{"Operator": 1, "Address": "+1999", "Content": "new"}]
        calls = [
            "ConnectToDevice",
            'GetDeviceInfo={"more":1}',
            'SetDeviceName={"name":"Kitchen"}',
            "GetDeviceName",
            "GetBatteryState",
            "GetScreenShortcut=" + json.dumps({"picture": picture}),
            'GetMirrorScreenShort={"mode":121}',
            "GetMirrorScreenShort=" + json.dumps({"first": frame, "mode": 122}),
            "UpdateSMS=" + json.dumps({"items": json.dumps(sms)}),
            "DeleteSMS=" + json.dumps({"items": json.dumps([{"ID": "7"}])}),
            "GetSMS",
            "UpdateContactGroup=" + json.dumps({"items": json.dumps([{"AlbumName": "Friends", "Operator": 1}])}),
            "UpdateContact=" + json.dumps({"items": json.dumps([{"Operator": 1, "Name": "C%d" % n}
                                                                for n in range(5)])}),
            "AddVoiceMemo=" + json.dumps({"items": json.dumps([{"ID": "Recordings/memo.m4a", "Path": memo}])}),
            "DeleteVoiceMemo=" + json.dumps({"items": json.dumps([{"ID": "1001",
                                                                   "Path": "Recordings/memo.m4a"}])}),
            "GetVoiceMemo",
            'DeviceInvoke={"request":"{\\"Msg\\":\\"RestartDevice\\"}"}',
        ]
        host = self.HostOnPhone(scenario, calls)
        lines = host.wait_for(lambda lines: any(l.get("call") == "DeviceInvoke" and "code" in l for l in lines))
        results = [line for line in lines if "call" in line and "code" in line]
        self.assertEqual([(line["call"], line["code"]) for line in results],
                         [(call.partition("=")[0], 0) for call in calls])
        info = results[1]["result"]
        self.assertEqual((info["PrivateIP"], info["DeviceName"]), ("127.0.0.1", "Pocket"))
        self.assertGreaterEqual(info["Port"], 22300)
        self.assertEqual(results[3]["result"], "Kitchen")
        self.assertEqual(results[4]["result"]["CurrentCapacity"], 1500)
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertNotIn("x", os.listdir(self.tmp))
        self.assertEqual(results[6]["result"]["second"], "1")
        with open(frame, "rb") as f:
            self.assertEqual(struct.unpack(">I", f.read(20)[16:20])[0], 360)
        listed = [line["list"] for line in lines if line.get("call") == "GetSMS" and "list" in line][0]
        self.assertEqual([m["Content"] for m in listed], ["new"])
        self.assertEqual([g["AlbumName"] for g in results[11]["result"]], ["Friends"])
        progress = [line["progress"] for line in lines if line.get("call") == "UpdateContact" and "progress" in line]
        self.assertEqual([(p["kind"], p["step"]) for p in progress], [(5, 5)])
        self.assertEqual([m["ID"] for m in results[13]["result"]], ["1001"])
        memos = [line["list"] for line in lines if line.get("call") == "GetVoiceMemo" and "list" in line][0]
        self.assertEqual(memos, [])
        shell = self.Log(scenario, "shell.log")
        self.assertIn("'rm' '/data/local/tmp/screen.png'", shell)
        self.assertEqual(shell[-1], "reboot")
        self.assertFalse([line for line in shell if "touch" in line])


if __name__ == "__main__":
    unittest.main()
