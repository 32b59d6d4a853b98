"""The phone's apps through the device object: the list, icons, installs as uploads, removals over adb and over
the app, apk copies to the computer, moves through the package manager, and package names that are refused before
they reach the phone."""
import io
import json
import os
import shlex
import unittest
import zipfile

from test_android_media import MediaTestCase

BAD_NAMES = ["a/b", "../../x", "..", "com.acme mail", "com.acme'mail", 'com."x"', "com.acme;reboot", ""]


def TestPackage(package, version=1, label=None):
    """The bytes of a test package: a zip holding the manifest the simulated phone reads."""
    out = io.BytesIO()
    manifest = {"package": package, "versionCode": version, "versionName": "%d.0" % version,
                "label": label or package.rsplit(".", 1)[-1].capitalize()}
    with zipfile.ZipFile(out, "w") as z:
        z.writestr(zipfile.ZipInfo("AndroidManifest.json", date_time=(2026, 1, 1, 0, 0, 0)), json.dumps(manifest))
    return out.getvalue()


def App(package, app_type=2, size=None, location=0, label=None):
    data = TestPackage(package, label=label)
    return {"APPPath": "/data/app/%s/base.apk" % package, "AppType": app_type, "Location": location,
            "PackageName": package, "ShareDocument": 0, "ShowName": label or package.rsplit(".", 1)[-1],
            "Size": len(data) if size is None else size, "Ver": "1.0", "Vercode": 1}


APPS = [App("com.acme.mail", label="Mail"), App("com.android.settings", app_type=1),
        App("com.zentrova.orlinde"), App("com.acme.big", size=5000000000)]


class AppsTestCase(MediaTestCase):
    apps = APPS
    commands = {}

    def Phone(self, *args, scenario=None):
        """A phone whose app holds the test's apps (with their apk files in fs/) and whose shell has the test's
        scripted command lines."""
        scenario = scenario or self.Scenario()
        self.Edit(scenario, "apps.json", lambda _: self.apps)
        for app in self.apps:
            path = os.path.join(scenario, "fs", app["APPPath"].lstrip("/"))
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(TestPackage(app["PackageName"], label=app["ShowName"]))
        self.Edit(scenario, "commands.json", lambda c: dict(c, **self.commands))
        return super().Phone(*args, scenario=scenario)

    def Apps(self, scenario):
        with open(os.path.join(scenario, "apps.json"), encoding="utf-8") as f:
            return json.load(f)

    def ShellWords(self, scenario, since=0):
        """The words of each command line the phone's shell ran after the first `since`."""
        return [shlex.split(line) for line in self.Log(scenario, "shell.log")[since:]]

    def Items(self, *items):
        return json.dumps({"items": json.dumps(list(items))})


class AppListTest(AppsTestCase):
    def test_the_list_icons_and_an_install_that_the_next_list_shows(self):
        probe, scenario = self.Connected()
        lines = probe("call", "GetApp", '{"user":"u"}')
        self.assertEqual(lines, [{"call": "GetApp", "list": APPS, "user": "u"}, {"call": "GetApp", "code": 0}])
        self.assertEqual(self.Sent(scenario)[-1], ("13", ""))

        icon = os.path.join(self.tmp, "icon.png")
        self.assertEqual(probe.last("call", "GetAPPIcon", json.dumps({"id": "com.acme.mail", "width": 48,
                                                                      "picture": icon}))["code"], 0)
        with open(icon, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertEqual(self.Sent(scenario)[-1], ("101", '{"PackageName":"com.acme.mail","Width":48}'))

        package = self.LocalFile("notes.apk", TestPackage("org.notes", 7, "Notes"))
        line = probe.last("call", "InstallApp", self.Items({"Path": package, "Param": "p1"}))
        self.assertEqual(line, {"call": "InstallApp", "code": 0, "result": ""})
        upload = self.Log(scenario, "app.log")[-1]
        self.assertEqual((upload["type"], upload["data"]), ("26", '{"AlbumID":"","Path":"","Type":7}'))
        listed = probe("call", "GetApp")[0]["list"]
        self.assertEqual(listed[-1]["PackageName"], "org.notes")
        self.assertEqual((listed[-1]["ShowName"], listed[-1]["Vercode"], listed[-1]["AppType"]), ("Notes", 7, 2))

    def test_an_empty_list_is_an_empty_array_and_a_failed_request_calls_nothing(self):
        probe, _ = self.Connected(app={"replies": {"13": ""}})
        self.assertEqual(probe("call", "GetApp")[0]["list"], [])
        self.phone.control("fault close 13")
        self.assertEqual(probe("call", "GetApp"), [{"call": "GetApp", "code": 5052}])


class UninstallTest(AppsTestCase):
    def test_over_usb_every_item_is_tried_with_its_report_and_the_first_failure_returned(self):
        probe, scenario = self.Connected()
        before = len(self.Log(scenario, "shell.log"))
        lines = probe("call", "UninstallApp", self.Items({"ID": "com.acme.mail", "Param": "first"},
                                                         {"ID": "com.acme.none", "Param": "second"},
                                                         {"ID": "com.acme.big", "Param": "third"}))
        self.assertEqual([(l["progress"]["kind"], l["progress"]["step"], l["progress"]["text"],
                           l["progress"]["first"], l["progress"]["second"]) for l in lines[:-1]],
                         [(3, 1, "first", 0.0, 0.0), (3, 2, "second", 0.0, 0.0), (3, 3, "third", 0.0, 0.0)])
        self.assertEqual(lines[-1], {"call": "UninstallApp", "code": -1})
        self.assertEqual([a["PackageName"] for a in self.Apps(scenario)], ["com.android.settings",
                                                                          "com.zentrova.orlinde"])
        self.assertEqual([w[-1] for w in self.ShellWords(scenario, before) if w[:2] == ["pm", "uninstall"]],
                         ["com.acme.mail", "com.acme.none", "com.acme.big"])
        self.assertEqual(probe("call", "UninstallApp", self.Items()), [{"call": "UninstallApp", "code": 0}])
        self.assertEqual(probe.last("call", "UninstallApp", '{"items":"not json"}')["code"], 0)

    def test_over_wifi_the_app_removes_them(self):
        probe, scenario = self.Connected(wifi="127.0.7.3")
        self.assertEqual(probe.last("call", "UninstallApp", self.Items({"ID": "com.acme.mail"}))["code"], 0)
        self.phone.control("fault close 19")
        self.assertEqual(probe.last("call", "UninstallApp", self.Items({"ID": "com.acme.big"},
                                                                      {"ID": "com.android.settings"}))["code"], 5056)
        self.assertEqual([d for t, d in self.Sent(scenario) if t == "19"],
                         ['{"Package":"com.acme.mail"}', '{"Package":"com.acme.big"}',
                          '{"Package":"com.android.settings"}'])
        self.assertEqual([a["PackageName"] for a in self.Apps(scenario)], ["com.zentrova.orlinde", "com.acme.big"])
        self.assertEqual(self.Log(scenario, "shell.log"), [])

    def test_names_that_are_no_package_names_fail_and_reach_nothing(self):
        for wifi in (None, "127.0.7.4"):
            with self.subTest(wifi=wifi):
                probe, scenario = self.Connected(wifi=wifi)
                shell, sent = len(self.Log(scenario, "shell.log")), len(self.Sent(scenario))
                items = [{"ID": name} for name in BAD_NAMES]
                self.assertEqual(probe.last("call", "UninstallApp", self.Items(*items))["code"], -1)
                self.assertEqual(self.Log(scenario, "shell.log")[shell:], [])
                self.assertEqual(self.Sent(scenario)[sent:], [])
                self.assertEqual(self.Apps(scenario), APPS)


class BackupAppTest(AppsTestCase):
    def test_apks_are_copied_byte_for_byte_and_the_first_failure_returned(self):
        probe, scenario = self.Connected()
        targets = [os.path.join(self.tmp, "%d.apk" % n) for n in range(3)]
        self.phone.control("fault close 108")
        line = probe.last("call", "BackupApp", self.Items({"ID": "com.acme.mail", "Path": targets[0]},
                                                         {"ID": "com.acme.big", "Path": targets[1]},
                                                         {"ID": "com.acme.mail", "Path": targets[2]}))
        self.assertEqual(line["code"], 5052)
        self.assertFalse(os.path.exists(targets[0]))
        for target, package in ((targets[1], "com.acme.big"), (targets[2], "com.acme.mail")):
            with open(target, "rb") as f:
                self.assertEqual(f.read(), self.PhoneFile(scenario, "/data/app/%s/base.apk" % package))
        self.assertEqual([d for t, d in self.Sent(scenario) if t == "108"],
                         ['{"Package":"com.acme.mail"}', '{"Package":"com.acme.big"}',
                          '{"Package":"com.acme.mail"}'])

    def test_a_failing_last_item_copy_and_refused_names(self):
        probe, scenario = self.Connected()
        good = os.path.join(self.tmp, "good.apk")
        os.remove(os.path.join(scenario, "fs", "data", "app", "com.acme.big", "base.apk"))
        line = probe.last("call", "BackupApp", self.Items({"ID": "com.acme.mail", "Path": good},
                                                         {"ID": "com.acme.big", "Path": self.tmp + "/big.apk"}))
        self.assertNotEqual(line["code"], 0, "a failed copy counts")
        self.assertTrue(os.path.exists(good))
        self.assertFalse(os.path.exists(self.tmp + "/big.apk"))
        sent = len(self.Sent(scenario))
        items = [{"ID": name, "Path": os.path.join(self.tmp, "bad%d.apk" % n)} for n, name in enumerate(BAD_NAMES)]
        self.assertEqual(probe.last("call", "BackupApp", self.Items(*items))["code"], 2)
        self.assertEqual(self.Sent(scenario)[sent:], [])
        self.assertEqual(probe.last("call", "BackupApp", self.Items())["code"], 0)


class MoveAppTest(AppsTestCase):
    def test_locations_pick_the_install_option(self):
        probe, scenario = self.Connected()
        apk = "/data/app/com.acme.mail/base.apk"
        for location, option, stored in ((1, "-s", 1), (0, "-f", 0), (2, "-f", 0)):
            with self.subTest(location=location):
                before = len(self.Log(scenario, "shell.log"))
                line = probe.last("call", "MoveApp", json.dumps({"package": "com.acme.mail", "target": location}))
                self.assertEqual(line["code"], 0)
                self.assertEqual(self.ShellWords(scenario, before),
                                 [["pm", "path", "com.acme.mail"], ["pm", "install", "-r", option, apk]])
                self.assertEqual(self.Apps(scenario)[0]["Location"], stored)

    def test_unknown_packages_refused_names_and_the_install_outputs(self):
        outputs = [("Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]", 6002),
                   ("Failure [INSTALL_FAILED_VERIFICATION_FAILURE]", 6003), ("Success\nINSTALL_FAILED_OLDER_SDK", 0),
                   ("adb: error: device offline", 1003), ("Failure [SOMETHING_ELSE]", -1)]
        self.apps = [App("com.acme.t%d" % n) for n in range(len(outputs))]
        self.commands = {"pm install -r -s /data/app/com.acme.t%d/base.apk" % n: {"stdout": text + "\n"}
                         for n, (text, _) in enumerate(outputs)}
        probe, scenario = self.Connected()
        for n, (text, code) in enumerate(outputs):
            with self.subTest(text):
                line = probe.last("call", "MoveApp", json.dumps({"package": "com.acme.t%d" % n, "target": 1}))
                self.assertEqual(line["code"], code)
        before = len(self.Log(scenario, "shell.log"))
        self.assertEqual(probe.last("call", "MoveApp", '{"package":"com.acme.none","target":1}')["code"], 6001)
        self.assertEqual(self.ShellWords(scenario, before), [["pm", "path", "com.acme.none"]])
        for name in BAD_NAMES:
            self.assertEqual(probe.last("call", "MoveApp", json.dumps({"package": name, "target": 1}))["code"], 6001)
        self.assertEqual(len(self.Log(scenario, "shell.log")), before + 1)

    def test_a_wifi_phone_has_no_adb_to_move_its_apps(self):
        probe, scenario = self.Connected(wifi="127.0.7.5")
        self.assertEqual(probe.last("call", "MoveApp", '{"package":"com.acme.mail","target":1}')["code"], 6013)
        self.assertEqual(self.Log(scenario, "shell.log"), [])


if __name__ == "__main__":
    unittest.main()
