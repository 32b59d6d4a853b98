"""The phone's backup folder through the device object: a backup of a fixed phone against the fixture folder, its
progress and cancel points, the folder's files when requests fail or the phone has nothing, the first failure's
code, refused app names, and a restore from a folder that cannot be read."""
import filecmp
import json
import os
import re
import shutil
import unittest

from backup_phone import BACKUP_DATE, INFO, STORES
from test_android_apps import APPS, App, AppsTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixtures", "backup")
RECORD_FILES = ["Contact", "Message", "CallHistory", "BookMark"]


class BackupTest(AppsTestCase):
    def Fixed(self, app=None):
        probe, scenario = self.Connected(app=dict({"info": INFO}, **(app or {})))
        self.Edit(scenario, "personal.json", lambda _: STORES)
        return probe, scenario

    def Backup(self, probe, folder, cancel_at=6):
        """The code and progress reports (stage, part) of a backup into the folder."""
        lines = probe("backup", cancel_at, folder)
        reports = [(l["progress"]["kind"], l["progress"]["step"], l["progress"]["first"], l["progress"]["second"])
                   for l in lines if "progress" in l]
        self.assertTrue(all(kind == 5 and first == 100.0 for kind, _, first, _ in reports), reports)
        return lines[-1]["code"], [(step, second) for _, step, _, second in reports]

    def Read(self, *parts):
        with open(os.path.join(*parts), "rb") as f:
            return f.read()

    def test_a_backup_of_the_fixed_phone_is_the_fixture_folder(self):
        probe, scenario = self.Fixed()
        folder = os.path.join(self.tmp, "backups", "one")
        sent = len(self.Sent(scenario))
        code, reports = self.Backup(probe, folder)
        self.assertEqual(code, 0)
        self.assertEqual(reports, [(1, 20.0), (2, 40.0), (3, 60.0), (4, 80.0), (5, 90.0), (5, 100.0)])
        self.assertEqual([t for t, _ in self.Sent(scenario)[sent:] if t != "27"], ["40", "20", "41", "46", "54", "13"])
        self.assertEqual(sorted(os.listdir(folder)), sorted(os.listdir(FIXTURE) + ["APKs"]))
        info = self.Read(folder, "Info").decode()
        date = json.loads(info)["BackupDate"]
        self.assertRegex(date, r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(info.replace(date, BACKUP_DATE), self.Read(FIXTURE, "Info").decode())
        for name in RECORD_FILES + ["APK"]:
            self.assertEqual(self.Read(folder, name), self.Read(FIXTURE, name), name)
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "APKs"))), ["com.acme.big.apk", "com.acme.mail.apk"])
        for package in ("com.acme.big", "com.acme.mail"):
            self.assertEqual(self.Read(folder, "APKs", package + ".apk"),
                             self.PhoneFile(scenario, "/data/app/%s/base.apk" % package))

        line = probe.last("call", "GetBackupInfo", json.dumps({"folder": folder}))
        self.assertEqual(line["code"], 0)
        size = sum(os.path.getsize(os.path.join(top, n)) for top, _, names in os.walk(folder) for n in names)
        self.assertEqual({k: line["result"][k] for k in ("BackupDate", "DeviceName", "OSVer", "Size")},
                         {"BackupDate": date, "DeviceName": "AcmeX1", "OSVer": "13", "Size": size})
        missing = probe.last("call", "GetBackupInfo", json.dumps({"folder": os.path.join(self.tmp, "none")}))
        self.assertEqual((missing["code"], missing["result"]["DeviceName"]), (9, ""))

    def test_four_user_apps_report_their_share_of_the_last_stage(self):
        self.apps = [App("com.acme.a%d" % n) for n in range(4)] + [App("com.android.settings", app_type=1)]
        probe, _ = self.Fixed()
        code, reports = self.Backup(probe, os.path.join(self.tmp, "b"))
        self.assertEqual(code, 0)
        self.assertEqual(reports[4:], [(5, 85.0), (5, 90.0), (5, 95.0), (5, 100.0)])

    def test_cancel_points(self):
        probe, _ = self.Fixed()
        cases = [(0, [], []), (1, ["Contact", "Info"], [(1, 20.0)]),
                 (5, ["APK", "APKs", "BookMark", "CallHistory", "Contact", "Info", "Message"],
                  [(1, 20.0), (2, 40.0), (3, 60.0), (4, 80.0), (5, 90.0)])]
        for at, entries, reports in cases:
            with self.subTest(at=at):
                folder = os.path.join(self.tmp, "cancel%d" % at)
                self.assertEqual(self.Backup(probe, folder, at), (1, reports))
                self.assertEqual(sorted(os.listdir(folder)), entries)
        self.assertEqual(self.Read(self.tmp, "cancel1", "Contact"), self.Read(FIXTURE, "Contact"))
        self.assertEqual(self.Read(self.tmp, "cancel5", "APK"), self.Read(FIXTURE, "APK").split(b"\n")[0] + b"\n")

    def test_empty_replies_and_a_failed_app_list(self):
        probe, _ = self.Fixed(app={"replies": {"20": "", "41": "", "46": "", "54": ""}})
        self.phone.control("fault close 13")
        folder = os.path.join(self.tmp, "b")
        self.assertEqual(self.Backup(probe, folder)[0], 5052)
        self.assertEqual(sorted(os.listdir(folder)), sorted(RECORD_FILES + ["Info"]))
        self.assertEqual([self.Read(folder, name) for name in RECORD_FILES], [b"\n", b"", b"", b"\n"])

    def test_the_first_failure_is_returned_and_every_stage_still_runs(self):
        probe, scenario = self.Fixed()
        os.remove(os.path.join(scenario, "fs", "data", "app", "com.acme.big", "base.apk"))
        self.phone.control("fault close 41")
        folder = os.path.join(self.tmp, "b")
        self.assertEqual(self.Backup(probe, folder)[0], 5052)
        self.assertEqual(self.Read(folder, "Message"), b"")
        for name in ("CallHistory", "BookMark", "APK"):
            self.assertEqual(self.Read(folder, name), self.Read(FIXTURE, name), name)
        self.assertEqual(os.listdir(os.path.join(folder, "APKs")), ["com.acme.mail.apk"])
        # Only the failed apk copy now: its code.
        code = self.Backup(probe, os.path.join(self.tmp, "c"))[0]
        self.assertNotIn(code, (0, 5052))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "c", "APKs", "com.acme.big.apk")))

    def test_a_folder_that_cannot_be_written_gives_10(self):
        probe, _ = self.Fixed()
        blocker = os.path.join(self.tmp, "file")
        with open(blocker, "w") as f:
            f.write("x")
        self.assertEqual(self.Backup(probe, os.path.join(blocker, "backup"))[0], 10)

    def test_app_names_that_are_no_package_names_are_left_out(self):
        bad = [dict(App("com.acme.x"), PackageName=name, APPPath="/data/app/bad%d.apk" % n)
               for n, name in enumerate(["../../escape", "a/b", "x y", "q'uote", "semi;colon"])]
        self.apps = APPS + bad
        probe, _ = self.Fixed()
        root = os.path.join(self.tmp, "deep", "er")
        folder = os.path.join(root, "b")
        self.assertEqual(self.Backup(probe, folder)[0], 0)
        self.assertEqual(self.Read(folder, "APK"), self.Read(FIXTURE, "APK"))
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "APKs"))), ["com.acme.big.apk", "com.acme.mail.apk"])
        self.assertEqual(sorted(os.listdir(root)), ["b"])
        self.assertEqual(sorted(os.listdir(os.path.join(self.tmp, "deep"))), ["er"])

    def test_a_restore_from_a_folder_that_cannot_be_read_sends_nothing(self):
        probe, scenario = self.Fixed()
        sent = len(self.Sent(scenario))
        line = probe.last("call", "Restore", json.dumps({"folder": os.path.join(self.tmp, "none")}))
        self.assertEqual(line["code"], 9)
        self.assertEqual(self.Sent(scenario)[sent:], [])


if __name__ == "__main__":
    unittest.main()
