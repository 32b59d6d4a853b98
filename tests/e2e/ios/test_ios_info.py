"""Device information, battery, control and the iTunes switch of the iOS device object against simulated iPhones."""
import os
import plistlib
import time
import unittest

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33F00D"
PREFS = "iTunes_Control/iTunes/iTunesPrefs"


def prefs(prevent=1):
    data = bytearray(200)
    data[9] = prevent
    return bytes(data)


def WholeReads(phone):
    """The domains of the lockdown reads that asked for a whole domain (None: the top level)."""
    return [m.get("Domain") for m in phone.Requests("lockdown") if m.get("Request") == "GetValue" and "Key" not in m]


class InfoTest(DeviceTestCase):
    def Connected(self, udid=UDID, **kwargs):
        kwargs.setdefault("flags", {"Paired": True})
        phone = self.AddPhone(udid, **kwargs)
        probe = self.Probe(udid)
        self.assertEqual(probe("connect"), {"connect": 0})
        return phone, probe

    def test_record_and_summary(self):
        phone, probe = self.Connected(
            values={"ProductVersion": "9.3.10", "ProductType": "iPhone99,9", "RegionInfo": "LL/A",
                    "PhoneNumber": "+1 555 0100", "InternationalMobileEquipmentIdentity": "356938035643809",
                    "IntegratedCircuitCardIdentity": "8901"},
            domains={"com.apple.mobile.battery": {"BatteryCurrentCapacity": 104},
                     "com.apple.disk_usage": {"MobileApplicationUsage": 5000},
                     "com.apple.itunesstored": {"AppleID": "a@example.com"}},
            flags={"Paired": True, "FSTotalBytes": 64000, "FSFreeBytes": 1000})
        info = probe("info")
        self.assertEqual(info, {"rc": 0, "DeviceName": "Sim iPhone", "Model": "iPhone99,9", "SDKVersionID": 9310,
                                "Root": True, "Power": 100, "RegionInfo": "LL", "IMEI": "356938035643809",
                                "TotalDiskSize": 64000, "PhoneNumber": ["+1 555 0100"]})
        summary = probe("infojson", 0)
        self.assertEqual(summary["rc"], 0)
        json = summary["json"]
        self.assertEqual((json["Brand"], json["SDKVersionID"], json["Power"], json["MemoryAvaSize"], json["APKSize"],
                          json["PreventiTunesAutoStart"]), ("Apple", 9310, 100, 1000, 0, False))
        detailed = probe("infojson", 1)["json"]
        self.assertEqual(detailed["APKSize"], 5000)
        self.assertEqual(0, detailed["PicSize"])  # a phone without a photo library; nor has it a media library
        self.assertEqual(0, detailed["EBookSize"])  # a phone without books
        self.assertEqual((detailed["AudioSize"], detailed["VideoSize"]), (0, 0))
        # The extended values were read once, as one read of the top level and one of the store's domain.
        self.assertEqual(WholeReads(phone), [None, "com.apple.itunesstored"])

    def test_extended_values_once_per_connection(self):
        phone, probe = self.Connected()  # no phone number, no IMEI: an absent value is an answer too
        phone.flags["RefuseSession"] = True
        self.assertEqual(probe("info")["IMEI"], "")
        phone.flags["RefuseSession"] = False
        for _ in range(5):
            probe("info")
        self.assertEqual(WholeReads(phone), [None, "com.apple.itunesstored"])  # read again after the failure
        self.assertEqual(probe("connect"), {"connect": 0})
        probe("info")
        probe("info")
        self.assertEqual(len(WholeReads(phone)), 4)  # and once more for the new connection

    def test_name(self):
        phone, probe = self.Connected(values={"DeviceName": "Alice"})
        self.assertEqual(probe("name"), {"rc": 0, "name": "Alice"})
        self.assertEqual(probe("setname", "Bob's phone"), {"rc": 0})
        self.assertEqual(phone.values["DeviceName"], "Bob's phone")
        self.assertEqual(probe("name")["name"], "Bob's phone")
        phone.flags["RefuseSetValue"] = True
        self.assertEqual(probe("setname", "Carol"), {"rc": -1})
        self.assertEqual(probe("name")["name"], "Bob's phone")

    def test_battery(self):
        phone, probe = self.Connected(domains={"com.apple.mobile.battery": {"BatteryCurrentCapacity": 150}})
        battery = probe("battery")
        self.assertEqual(battery["rc"], 0)
        json = battery["json"]
        self.assertEqual((json["Power"], json["CycleCount"], json["DesignCapacity"], json["BootVoltage"],
                          json["Temperature"], json["BatterySerialNumber"]), (100, 312, 1715, 3.85, 29.5,
                                                                               "F5D6281A2NBGH9WAH"))
        self.assertEqual(json["ChargeState"], 1)  # "IsCharging" arrives as a boolean
        self.assertAlmostEqual(json["RawPower"], 1498 * 100 / 1690)
        self.assertAlmostEqual(json["LifeTime"], 1690 * 100 / 1715)
        self.assertEqual(phone.Requests("com.apple.mobile.diagnostics_relay"),
                         [{"EntryClass": "IOPMPowerSource", "Request": "IORegistry"}])

    def test_battery_reply_shapes(self):
        full = {"BatteryData": {"CycleCount": "many", "DesignCapacity": 0}, "AdapterDetails": {},
                "AppleRawCurrentCapacity": 50, "AppleRawMaxCapacity": 100}
        rows = [  # name, scenario data of the relay, battery values, result, Power, CycleCount
            ("status other than success", {"Status": "Failure", "IORegistry": full}, {}, 3002, None, None),
            ("success", {"IORegistry": full}, {}, 0, 50, 0),
            ("no adapter details", {"IORegistry": {"BatteryData": {}}}, {"BatteryCurrentCapacity": 37}, 3002, None, None),
            ("no status", {"Reply": {"Diagnostics": {"IORegistry": full}}}, {}, 3002, None, None),
            ("negative percent kept", {"IORegistry": full}, {"BatteryCurrentCapacity": -5}, 0, -5, 0),
        ]
        for i, (name, relay, battery, code, power, cycles) in enumerate(rows):
            with self.subTest(name):
                phone, probe = self.Connected("%s%02d" % (UDID[:-2], i), services={"Diagnostics": relay},
                                              domains={"com.apple.mobile.battery": battery})
                answer = probe("battery")
                self.assertEqual(answer["rc"], code)
                if code:
                    self.assertEqual(answer["json"], "unchanged")
                else:
                    self.assertEqual((answer["json"]["Power"], answer["json"]["CycleCount"],
                                      answer["json"]["LifeTime"]), (power, cycles, 0))
        _, probe = self.Connected("%s98" % UDID[:-2], files={"/" + PREFS: b"\0" * 5})
        self.assertIs(probe("infojson", 0)["json"]["PreventiTunesAutoStart"], False)  # too short to say
        _, probe = self.Connected("%s99" % UDID[:-2],
                                  flags={"Paired": True, "DisabledServices": ["com.apple.mobile.diagnostics_relay"]})
        self.assertEqual(probe("battery"), {"rc": 3000, "json": "unchanged"})

    def test_silent_battery_relay_is_cut_off_at_its_bound(self):
        _, probe = self.Connected("%s97" % UDID[:-2], flags={"Paired": True, "Hostile": [
            {"Where": "com.apple.mobile.diagnostics_relay", "Mode": "silent"}]})
        self.assertEqual(probe("batterywait", 1500), {"batterywait": 1500})
        started = time.monotonic()
        self.assertEqual(probe("battery"), {"rc": 3002, "json": "unchanged"})
        self.assertLess(time.monotonic() - started, 1.5 + 4)  # the shortened bound, not the 120 s of a message

    def test_battery_value_kinds(self):
        rows = [  # IORegistry entries, expected JSON values
            ({"IsCharging": True}, {"ChargeState": 1}),
            ({"IsCharging": False}, {"ChargeState": 0}),
            ({"IsCharging": 1}, {"ChargeState": 0}),  # a 64-bit integer is not the flag's kind
            ({"IsCharging": "yes"}, {"ChargeState": 0}),
            ({"CycleCount": "many", "DesignCapacity": 1000, "AppleRawMaxCapacity": 900}, {"CycleCount": 0, "LifeTime": 90}),
            ({"Temperature": 3125, "Voltage": 4200, "BootVoltage": "x"}, {"Temperature": 31.25, "Voltage": 4.2,
                                                                         "BootVoltage": 0}),
            ({"BatteryData": {"BatterySerialNumber": 7}}, {"BatterySerialNumber": ""}),
        ]
        for i, (entries, expected) in enumerate(rows):
            with self.subTest(entries=entries):
                registry = {"BatteryData": {}, "AdapterDetails": {}}
                for key, value in entries.items():
                    (registry["BatteryData"] if key in ("DesignCapacity", "CycleCount") else registry)[key] = value
                _, probe = self.Connected("%s%02d" % (UDID[:-2], 50 + i), services={"Diagnostics": {"IORegistry": registry}})
                json = probe("battery")["json"]
                self.assertEqual({k: json[k] for k in expected}, expected)

    def test_invoke(self):
        phone, probe = self.Connected()
        rows = [('{"Msg":"RestartDevice"}', 0), ('{"Msg":"ShutdownDevice"}', 0), ('{"Msg":"restartdevice"}', 7),
                ("{}", 7), ("not json", 2), ("[1]", 7), ('{"Msg":true}', 7), ('{"Msg":"DesktopICONState"}', 0)]
        for request, code in rows:
            with self.subTest(request):
                self.assertEqual(probe("invoke", request), {"rc": code, "result": "unchanged"})
        self.assertEqual(phone.power_requests, ["Restart", "Shutdown"])
        self.assertEqual(phone.Requests("com.apple.springboardservices"),
                         [{"command": "getIconState", "formatVersion": "2"}])
        _, probe = self.Connected("%s01" % UDID[:-2], services={"Diagnostics": {"Status": "Error"}})
        self.assertEqual(probe("invoke", '{"Msg":"RestartDevice"}')["rc"], 3002)

    def test_root_directory(self):
        _, probe = self.Connected()
        user = {"RootDir": "/", "ShowName": "user", "RootDirectoryType": "USER"}
        self.assertEqual(probe("rootdir"), {"rc": 0, "json": [user,
                         {"RootDir": "/", "ShowName": "jailbreak", "RootDirectoryType": "SYSTEM"}]})
        _, probe = self.Connected("%s01" % UDID[:-2], flags={"Paired": True, "AFC2": False})
        self.assertEqual(probe("rootdir"), {"rc": 0, "json": [user]})

    def test_itunes_auto_start(self):
        files = {"/" + PREFS: prefs(), "/" + PREFS + ".plist": plistlib.dumps({"iPodPrefs": prefs()[:180]})}
        phone, probe = self.Connected(files=files)
        for on, prevent in ((True, True), (False, False)):
            with self.subTest(on=on):
                self.assertEqual(probe("itunes", int(on)), {"rc": 0})
                with open(os.path.join(phone.root, PREFS), "rb") as f:
                    data = f.read()
                self.assertEqual((len(data), data[9], data[174]), (200, 0 if on else 1, 1 if on else 0))
                with open(os.path.join(phone.root, PREFS + ".plist"), "rb") as f:
                    self.assertEqual(plistlib.load(f)["iPodPrefs"], data[:180])
                self.assertIs(probe("infojson", 0)["json"]["PreventiTunesAutoStart"], prevent)
        # Without the preferences: 101 and nothing written; a plist without "iPodPrefs": 9 and nothing written.
        _, probe = self.Connected("%s01" % UDID[:-2])
        self.assertEqual(probe("itunes", 1), {"rc": 101})
        self.assertIs(probe("infojson", 0)["json"]["PreventiTunesAutoStart"], False)
        phone, probe = self.Connected("%s02" % UDID[:-2], files={"/" + PREFS: prefs(),
                                                                 "/" + PREFS + ".plist": plistlib.dumps({"x": 1})})
        self.assertEqual(probe("itunes", 0), {"rc": 9})
        with open(os.path.join(phone.root, PREFS), "rb") as f:
            self.assertEqual(f.read(), prefs())

    def test_zip(self):
        _, probe = self.Connected()
        folder = os.path.join(self.tmp, "pack")
        os.makedirs(folder)
        with open(os.path.join(folder, "a.txt"), "w") as f:
            f.write("a")
        archive = os.path.join(self.tmp, "pack.zip")
        self.assertEqual(probe("zip", folder, archive), {"rc": 0})
        self.assertTrue(os.path.getsize(archive) > 0)
        self.assertEqual(probe("zip", os.path.join(self.tmp, "none"), archive)["rc"], 100000)


if __name__ == "__main__":
    unittest.main()


class ContainerTest(DeviceTestCase):
    def Connected(self, udid=UDID, version="9.3.5", flags=None, services=None):
        services = dict({"Apps": {"com.example.game": {"SignerIdentity": "iPhone Developer: Sim",
                                                       "ApplicationDSID": 0}}}, **(services or {}))
        apps = {"com.example.notes": {"/Documents/a.txt": "A", "/Library/Preferences/": None, "/tmp/": None},
                "com.example.game": {"/Library/": None}}
        phone = self.AddPhone(udid, values={"ProductVersion": version}, apps=apps,
                              flags=dict({"Paired": True}, **(flags or {})),
                              files={"/DCIM/": None, "/iTunes_Control/": None}, services=services)
        probe = self.Probe(udid)
        self.assertEqual(probe("connect"), {"connect": 0})
        return phone, probe

    def test_roots_and_containers(self):
        phone, probe = self.Connected()
        media = probe("vend", "USER")
        self.assertEqual(media["rc"], 0)
        self.assertIn("DCIM", media["list"])
        self.assertEqual(probe("vend", "SYSTEM")["rc"], 0)
        probe("unvend")  # the device's own connections stay open
        self.assertEqual(probe("vend", "USER")["list"], media["list"])
        self.assertEqual(probe("vend", "com.example.notes"), {"rc": 0, "list": ["Documents"]})
        self.assertEqual(probe("vend", "user"), {"rc": 0, "list": None})  # a bundle identifier, not a root
        # An app installed for development is vended whole; the app list is read once.
        self.assertEqual(probe("vend", "com.example.game"), {"rc": 0, "list": ["Library"]})
        self.assertEqual(probe("vend", "com.example.none"), {"rc": 0, "list": None})
        vends = [(m["Command"], m["Identifier"]) for m in phone.Requests("com.apple.mobile.house_arrest")]
        self.assertEqual(vends, [("VendDocuments", "com.example.notes"), ("VendDocuments", "user"),
                                 ("VendContainer", "com.example.game"), ("VendDocuments", "com.example.none")])
        self.assertEqual(phone.started_services.count("com.apple.mobile.installation_proxy"), 1)
        # Closing a container ends its AFC connection and its channel together.
        probe("unvend")
        before = probe("counts")["fds"]
        self.assertEqual(probe("vend", "com.example.notes")["list"], ["Documents"])
        probe("unvend")
        self.assertEqual(probe("counts")["fds"], before)

    def test_whole_container_before_8_3(self):
        phone, probe = self.Connected(version="8.2")
        self.assertEqual(probe("vend", "com.example.notes"), {"rc": 0, "list": ["Documents", "Library", "tmp"]})
        self.assertEqual(phone.Requests("com.apple.mobile.house_arrest")[0]["Command"], "VendContainer")
        self.assertNotIn("com.apple.mobile.installation_proxy", phone.started_services)

    def test_refusals(self):
        _, probe = self.Connected(flags={"AFC2": False})
        self.assertEqual(probe("vend", "SYSTEM"), {"rc": 0, "list": None})
        _, probe = self.Connected("%s01" % UDID[:-2], flags={"DisabledServices": ["com.apple.mobile.house_arrest"]})
        self.assertEqual(probe("vend", "com.example.notes"), {"rc": 3000, "list": None})
        # Answers with neither "Status" nor "Error" are skipped.
        _, probe = self.Connected("%s02" % UDID[:-2], services={"HouseArrest": {"Preamble": [{"Progress": 1}] * 2}})
        self.assertEqual(probe("vend", "com.example.notes"), {"rc": 0, "list": ["Documents"]})
