"""The Android device object's USB connect on the real chain: our adb client, the bundle's adb server, Debian's
adb server and the simulated phone with its companion app."""
import socket
import unittest

from androidprobe import AndroidTestCase

PACKAGE = "com.zentrova.orlinde"


def Calls(lines, name):
    return [line for line in lines if line.get("call") == name]


class AndroidConnectTest(AndroidTestCase):
    def test_connect_reports_progress_and_disconnect_tells_the_app_once(self):
        probe = self.DeviceProbe()
        phone = self.PluggedPhone(probe)
        probe("usb", phone.serial)
        lines = probe("call", "ConnectToDevice", '{"text":"hello"}')
        self.assertEqual([line["progress"] for line in lines if "progress" in line],
                         [{"kind": 4, "step": step, "text": "hello", "first": 0.0, "second": 0.0}
                          for step in (1, 3, 4)])
        self.assertEqual(lines[-1], {"call": "ConnectToDevice", "code": 0})
        self.assertEqual(probe.last("state"), {"AdbSerial": phone.serial, "CommandPort": 22300, "ConnectMode": 0,
                                                "SecondPort": 22301})
        self.assertEqual(probe.last("call", "DisConnectDevice"), {"call": "DisConnectDevice", "code": 0})
        self.assertEqual(probe.last("call", "DisConnectDevice"), {"call": "DisConnectDevice", "code": 0})
        self.assertEqual([entry["body"] for entry in self.Log(phone.scenario, "app.log")], ["type=100&data="])
        self.assertEqual(self.Log(phone.scenario, "installs.log"), [])  # installed 120, nothing shipped newer

    def test_the_app_is_installed_when_missing_or_older(self):
        cases = [("missing", None, {}, 1), ("older", 120, {"ApkVersion": 130}, 1),
                 ("newer", 140, {"ApkVersion": 130}, 0), ("same", 130, {"ApkVersion": 130}, 0),
                 ("present, no setting", 120, {}, 0)]
        probe = self.DeviceProbe()
        for n, (name, installed, settings, installs) in enumerate(cases):
            scenario = self.Scenario()
            self.Edit(scenario, "packages.json",
                      lambda p: dict(p, **{PACKAGE: {"path": "/data/app/x/base.apk", "versionCode": installed}})
                      if installed else {k: v for k, v in p.items() if k != PACKAGE})
            self.Settings(settings)
            phone = self.PluggedPhone(probe, scenario, location="%X" % (0x1100000 + n))
            probe("usb", phone.serial)
            self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0, name)
            self.assertEqual(len(self.Log(scenario, "installs.log")), installs, name)
            if installs:
                dump = probe.last("adb", "-s %s shell dumpsys package %s" % (phone.serial, PACKAGE))["out"]
                self.assertIn("versionCode=130", dump, name)

    def test_install_answers_give_the_results_after_their_tries(self):
        storage = "Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]"
        cancel = "Failure [INSTALL_CANCELED_BY_USER]"
        invalid = "Failure [INSTALL_FAILED_INVALID_APK]"
        cases = [([storage], 1006, 1), ([cancel] * 3, 1006, 3), ([invalid] * 3, 6015, 3),
                 ([cancel, "Success"], 0, 2), ([invalid, cancel, invalid], 1006, 3)]
        probe = self.DeviceProbe()
        for n, (answers, result, tries) in enumerate(cases):
            scenario = self.Scenario()
            self.Edit(scenario, "packages.json", lambda p: {k: v for k, v in p.items() if k != PACKAGE})
            self.Edit(scenario, "app.json", lambda a: dict(a, install=answers))
            phone = self.PluggedPhone(probe, scenario, location="%X" % (0x1200000 + n))
            probe("usb", phone.serial)
            self.assertEqual(probe.last("call", "ConnectToDevice")["code"], result, answers)
            self.assertEqual(len(self.Log(scenario, "installs.log")), tries, answers)

    def test_ports_of_a_second_phone_a_taken_port_and_a_reconnect(self):
        probe = self.DeviceProbe()
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda _: {})  # no information: the post gets the default answer
        first = self.PluggedPhone(probe, scenario, location="1110000")
        second = self.PluggedPhone(probe, location="1120000")
        probe("usb", first.serial, "1110000")
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        probe("usb", second.serial, "1120000")
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        self.assertEqual([probe.last("state")[k] for k in ("CommandPort", "SecondPort")], [22302, 22303])

        third = self.PluggedPhone(probe, location="1130000")
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 22304))
            taken.listen(1)
            probe("usb", third.serial, "1130000")
            self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        self.assertEqual([probe.last("state")[k] for k in ("CommandPort", "SecondPort")], [22305, 22306])

        probe("use", 0)
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        self.assertEqual([probe.last("state")[k] for k in ("CommandPort", "SecondPort")], [22300, 22301])
        self.assertEqual(probe.last("post", 40, -1), {"code": 0, "reply": "1"})

    def test_a_start_error_gives_1007_and_no_forward(self):
        probe = self.DeviceProbe()
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda a: dict(a, start="Error: Activity not started, unable to resolve\n"))
        phone = self.PluggedPhone(probe, scenario)
        probe("usb", phone.serial)
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 1007)
        self.assertEqual(probe.last("adb", "forward --list")["out"], "")

    def test_an_unauthorized_phone_gives_1003_until_it_is_authorised(self):
        probe = self.DeviceProbe()
        scenario = self.Scenario()
        self.Edit(scenario, "device.json", lambda d: dict(d, auth="unauthorized"))
        phone = self.PluggedPhone(probe, scenario, state="unauthorized")
        probe("usb", phone.serial)
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 1003)
        self.assertEqual(phone.control("authorize"), "authorized")
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)

    def test_start_app_hands_a_component_over_as_one_word_and_refuses_what_is_none(self):
        probe = self.DeviceProbe()
        phone = self.PluggedPhone(probe)
        probe("usb", phone.serial)
        component = "com.zentrova.orlinde/.activity.Main$Inner"
        self.assertEqual(probe.last("call", "StartApp", '{"component":%s}' % __import__("json").dumps(component)),
                         {"call": "StartApp", "code": 0})
        self.assertEqual(self.Log(phone.scenario, "am.log")[-1][-1], component)
        for refused in ('com.x y/.Main;reboot $(id) `id` "q"', "com.x/.Main;reboot", "com.x"):
            self.assertEqual(probe.last("call", "StartApp", '{"component":%s}' % __import__("json").dumps(refused)),
                             {"call": "StartApp", "code": 2})
        self.assertEqual(self.Log(phone.scenario, "am.log")[-1][-1], component)


if __name__ == "__main__":
    unittest.main()
