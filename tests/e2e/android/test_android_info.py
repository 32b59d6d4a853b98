"""The phone's information and control through the companion app and adb: both information forms with the name
choice and the alias store, the battery, screenshots, mirror frames, restart, wallpaper, ringtone and root folders."""
import json
import os
import sqlite3
import struct
import unittest

from test_android_media import MediaTestCase

INFO = {"DeviceName": "Pocket", "Brand": "Zentrova", "Model": "Z1", "SerialNum": "ZSIM0001", "IMEI": "490154203237518",
        "IMSI": "310150123456789", "MAC": "02:00:00:aa:bb:cc", "PhoneNumber": ["+15550001111"], "SDKVersionID": 30,
        "PrivateIP": "192.168.1.20", "Port": 22283, "MemorySize": 8000000000}


def Aliases(work):
    """The alias rows of the store in the working folder."""
    with sqlite3.connect(os.path.join(work, "Vestrel.db")) as db:
        return sorted(db.execute("select ID, Alias from DeviceAlias").fetchall())


class InfoTestCase(MediaTestCase):
    def Info(self, info=INFO, wifi=None, **app):
        return self.Connected(app=dict(app, info=info), wifi=wifi)


class DeviceInfoTest(InfoTestCase):
    def test_the_record_form_fills_only_the_serial(self):
        probe, scenario = self.Info()
        record = probe.last("call", "GetDeviceInfoRecord", '{"more":1}')
        self.assertEqual(record["code"], 0)
        self.assertEqual({k: v for k, v in record["result"].items() if v not in ("", 0, False, [])},
                         {"SerialNum": "ZSIM0001"})
        request = json.loads(self.Log(scenario, "app.log")[-1]["data"])
        self.assertEqual(request["GetMoreDetail"], True)
        self.assertEqual(Aliases(self.work), [])
        self.assertEqual(probe.last("serial")["SerialNumber"], self.phone.serial)

    def test_the_json_form_over_usb_names_the_forward_and_stores_the_alias(self):
        probe, scenario = self.Info()
        line = probe.last("call", "GetDeviceInfo", '{"more":1}')
        self.assertEqual(line["code"], 0)
        info = line["result"]
        port = probe.last("state")["CommandPort"]
        self.assertEqual((info["PrivateIP"], info["Port"], info["DeviceName"], info["IMEI"], info["MemorySize"]),
                         ("127.0.0.1", port, "Pocket", INFO["IMEI"], INFO["MemorySize"]))
        self.assertFalse(info["PreventiTunesAutoStart"])
        request = json.loads(self.Log(scenario, "app.log")[-1]["data"])
        self.assertEqual((request["GetMoreDetail"], request["ConnectMode"], request["HostName"]),
                         (1, 0, os.uname().nodename))
        self.assertIn("127.0.0.1", request["ip"])
        self.assertEqual(Aliases(self.work), [("ZSIM0001", "Pocket")])
        self.assertEqual(probe.last("serial")["SerialNumber"], "ZSIM0001")
        with open(os.path.join(self.tmp, "log", "TavroVestrel.log"), encoding="utf-8") as f:
            log = f.read()
        self.assertIn("GetDeviceInfo CommandType_GetBasicInfo success", log)
        self.assertIn('"DeviceName":"Pocket"', log)
        for secret in (INFO["IMEI"], INFO["IMSI"], INFO["MAC"], "+15550001111", '"SerialNum"'):
            self.assertNotIn(secret, log)

    def test_over_wifi_the_phones_own_address_stays(self):
        probe, scenario = self.Info(wifi="127.0.6.1")
        info = probe.last("call", "GetDeviceInfo", '{"more":0}')["result"]
        self.assertEqual((info["PrivateIP"], info["Port"]), ("192.168.1.20", 22283))
        self.assertEqual(json.loads(self.Log(scenario, "app.log")[-1]["data"])["ConnectMode"], 1)

    def test_the_name_comes_from_the_alias_then_the_phone_then_brand_and_model(self):
        probe, _ = self.Info(info=dict(INFO, DeviceName=""))
        self.assertEqual(probe.last("call", "GetDeviceName")["result"], "ZentrovaZ1")
        self.assertEqual(Aliases(self.work), [])
        self.assertEqual(probe.last("call", "SetDeviceName", '{"name":"Kitchen phone"}')["code"], 0)
        self.assertEqual(probe.last("call", "GetDeviceName")["result"], "Kitchen phone")
        self.assertEqual(probe.last("call", "GetDeviceInfo", '{"more":0}')["result"]["DeviceName"], "Kitchen phone")
        self.assertEqual(Aliases(self.work), [("ZSIM0001", "Kitchen phone")])

    def test_a_wifi_phones_alias_waits_under_its_device_id_and_moves_to_its_serial(self):
        probe, _ = self.Info(wifi="127.0.6.2")
        device = probe.last("call", "GetIdentify")["result"]
        self.assertEqual(probe.last("call", "SetDeviceName", '{"name":"Den"}')["code"], 0)
        self.assertEqual(Aliases(self.work), [(device, "Den")])
        self.assertEqual(probe.last("call", "GetDeviceName")["result"], "Den")
        self.assertEqual(probe.last("call", "GetDeviceInfo", '{"more":0}')["result"]["DeviceName"], "Den")
        self.assertEqual(Aliases(self.work), [("ZSIM0001", "Den")])

    def test_an_answer_that_is_no_object_changes_nothing(self):
        probe, scenario = self.Connected()
        for reply in ("not json", "[1,2]", '"text"', ""):
            with self.subTest(reply=reply):
                self.Edit(scenario, "app.json", lambda a: dict(a, replies={"40": reply}))
                self.assertEqual(probe.last("call", "GetDeviceInfo", '{"more":1}'),
                                 {"call": "GetDeviceInfo", "code": 3002, "result": ""})
                self.assertEqual(probe.last("call", "GetDeviceInfoRecord")["code"], 3002)
                self.assertEqual(probe.last("call", "GetDeviceName"), {"call": "GetDeviceName", "code": 3002,
                                                                       "result": "android"})
                self.assertEqual(Aliases(self.work), [])
                self.assertEqual(probe.last("serial")["SerialNumber"], self.phone.serial)

    def test_an_app_that_does_not_answer(self):
        probe, _ = self.Info()
        self.phone.control("fault close 40")
        self.assertEqual(probe.last("call", "GetDeviceName"), {"call": "GetDeviceName", "code": 5052,
                                                               "result": "android"})
        self.phone.control("fault close 40")
        self.assertEqual(probe.last("call", "GetDeviceInfo", '{"more":1}')["code"], 5052)


class BatteryTest(InfoTestCase):
    def test_battery_replies(self):
        probe, scenario = self.Info()
        base = {"level": 50, "scale": 100, "total-capacity": 3000, "left-capacity": 0, "status": 2,
                "temperature": 315, "voltage": 4200}
        cases = [  # the reply, then what the battery JSON shows
            (base, {"CurrentCapacity": 1500, "MaxCapacity": 3000, "DesignCapacity": 3000, "Power": 50,
                    "RawPower": 50, "ChargeState": 1, "Temperature": 31.5, "Voltage": 4.2, "BootVoltage": 0,
                    "LifeTime": 0, "CycleCount": 0}),
            (dict(base, status=5, **{"left-capacity": 1200}), {"ChargeState": 0, "CurrentCapacity": 1200}),
            (dict(base, scale=0), {"CurrentCapacity": 0, "RawPower": 0, "Power": 50}),
            (dict(base, **{"total-capacity": 0}), {"CurrentCapacity": 0, "MaxCapacity": 0, "LifeTime": 0}),
        ]
        for reply, shown in cases:
            with self.subTest(reply=reply):
                self.Edit(scenario, "app.json", lambda a: dict(a, battery=reply))
                line = probe.last("call", "GetBatteryState")
                self.assertEqual(line["code"], 0)
                self.assertEqual({k: line["result"][k] for k in shown}, shown)
                self.assertGreater(line["result"]["UpdateTime"], 700000000)
        self.Edit(scenario, "app.json", lambda a: dict(a, replies={"11": "not json"}))
        self.assertEqual(probe.last("call", "GetBatteryState"), {"call": "GetBatteryState", "code": 0, "result": ""})


class ControlTest(InfoTestCase):
    def test_a_usb_screenshot_lands_at_any_path_and_the_phone_runs_only_the_fixed_commands(self):
        probe, scenario = self.Info()
        before = len(self.Log(scenario, "shell.log"))
        picture = os.path.join(self.tmp, "shot 'one' \"two\" $(touch x); rm -rf y.png")
        line = probe.last("call", "GetScreenShortcut", json.dumps({"picture": picture}))
        self.assertEqual(line, {"call": "GetScreenShortcut", "code": 0, "result": picture})
        with open(picture, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(self.Log(scenario, "shell.log")[before:],  # each word quoted by the client
                         ["'rm' '/data/local/tmp/screen.png'", "'screencap' '-p' '/data/local/tmp/screen.png'"])
        self.assertEqual(sorted(os.listdir(self.tmp)).count("x"), 0)

    def test_a_wifi_screenshot_is_the_apps_answer(self):
        probe, scenario = self.Info(wifi="127.0.6.3")
        line = probe.last("call", "GetScreenShortcut", '{"picture":"/kept/not.png"}')
        self.assertEqual(line, {"call": "GetScreenShortcut", "code": 0,
                                "result": "/sdcard/Pictures/Screenshots/screen.png"})
        self.assertEqual(self.Sent(scenario)[-1], ("10", ""))

    def test_mirror_frames(self):
        probe, scenario = self.Info()
        for reply, code in (("BAD REQUEST", 400), ("400", 400), ("STARTED", 0)):
            self.Edit(scenario, "app.json", lambda a: dict(a, replies={"121": reply}))
            line = probe.last("call", "GetMirrorScreenShort", '{"mode":121}')
            self.assertEqual((line["code"], line["result"]["second"]), (code, reply))
        frame = os.path.join(self.tmp, "frame.png")
        before = len(self.Log(scenario, "app.log"))
        line = probe.last("call", "GetMirrorScreenShort", json.dumps({"first": frame, "mode": 122}))
        self.assertEqual(line["code"], 0)
        with open(frame, "rb") as f:
            self.assertEqual(struct.unpack(">I", f.read(20)[16:20])[0], 360)
        self.assertEqual(self.Sent(scenario, before), [("122", '{"Width":360}')])

    def test_device_invoke(self):
        probe, scenario = self.Info()
        cases = [('{"Msg":"ShutdownDevice"}', 7), ("not json", 2), ("{}", 7), ('["RestartDevice"]', 7),
                 ('{"Msg":"RestartDevice"}', 0)]
        for request, code in cases:
            self.assertEqual(probe.last("call", "DeviceInvoke", json.dumps({"request": request})),
                             {"call": "DeviceInvoke", "code": code, "result": ""}, request)
        self.assertEqual(self.Log(scenario, "shell.log")[-1], "reboot")

    def test_restart_needs_adb_which_a_wifi_phone_lacks(self):
        probe, scenario = self.Info(wifi="127.0.6.4")
        self.assertEqual(probe.last("call", "DeviceInvoke", '{"request":"{\\"Msg\\":\\"RestartDevice\\"}"}')["code"],
                         7)
        self.assertNotIn("reboot", self.Log(scenario, "shell.log"))

    def test_wallpaper_ringtone_root_folders_and_the_operations_without_a_phone_side(self):
        probe, scenario = self.Info()
        self.assertEqual(probe.last("call", "SetWallpaper", '{"picture":"/sdcard/a b.jpg"}')["code"], 0)
        self.assertEqual(probe.last("call", "SetRingtone", '{"id":"r7","mode":2}')["code"], 0)
        self.assertEqual(self.Sent(scenario)[-2:], [("30", '{"Path":"/sdcard/a b.jpg"}'), ("31", '{"ID":"r7","Type":2}')])
        roots = probe.last("call", "GetRootDirectory")
        self.assertEqual(roots["result"], [{"RootDir": "/sdcard", "RootDirectoryType": "USER",
                                            "ShowName": "Internal storage"}])
        before = len(self.Log(scenario, "app.log"))
        for name, code in (("SetiTunesAutoStart", 0), ("ZipDirToOneFile", 0), ("GetBackSqlite", 0),
                           ("GetIos11NoteData", 7)):
            self.assertEqual(probe.last("call", name)["code"], code, name)
        self.assertEqual(probe.last("call", "GetBackupInstance")["result"], False)
        self.assertEqual(self.Sent(scenario, before), [])


if __name__ == "__main__":
    unittest.main()
