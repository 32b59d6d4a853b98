"""The sample host's Android monitor managing a simulated phone's apps and backing it up: list, install, uninstall
over USB and over Wi-Fi, apk copy, moves, a backup with its summary, and a restore into the cleared phone that
brings back its records and user apps."""
import json
import os
import unittest

from androidprobe import AndroidTestCase, HostRun, WAIT_PERCENT
from backup_phone import INFO, STORES
from test_android_apps import APPS, AppsTestCase, TestPackage

COMPANION_AND_SYSTEM = [app for app in APPS if app["PackageName"] in ("com.zentrova.orlinde", "com.android.settings")]


def Results(lines):
    return [line for line in lines if "call" in line and "code" in line]


def Projected(record, like):
    """The members of record that the record like has, ids aside, nested lists of records likewise."""
    out = {}
    for key, value in like.items():
        if key == "ID":
            continue
        if isinstance(value, list) and value and isinstance(value[0], dict):
            out[key] = [Projected(r, l) for r, l in zip(record.get(key, []), value)]
        else:
            out[key] = record.get(key)
    return out


class HostAppsTest(AppsTestCase):
    def Until(self, host, last):
        """The host's lines once the call `last` has its code; the host is then ended."""
        lines = host.wait_for(lambda lines: any(l.get("call") == last and "code" in l for l in lines), timeout=90)
        host.close()
        return lines

    def Stores(self, scenario):
        with open(os.path.join(scenario, "personal.json"), encoding="utf-8") as f:
            return json.load(f)

    def test_apps_backup_and_restore_through_the_hosts_calls(self):
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda a: dict(a, info=INFO))
        self.Edit(scenario, "personal.json", lambda _: STORES)
        notes = os.path.join(self.tmp, "notes.apk")
        with open(notes, "wb") as f:
            f.write(TestPackage("org.notes", 7, "Notes"))
        copy = os.path.join(self.tmp, "mail copy.apk")
        backup = os.path.join(self.tmp, "backup")
        items = lambda *entries: json.dumps({"items": json.dumps(list(entries))})
        calls = ["ConnectToDevice", "GetApp", "InstallApp=" + items({"Path": notes}), "GetApp",
                 "UninstallApp=" + items({"ID": "com.acme.big"}),
                 "BackupApp=" + items({"ID": "com.acme.mail", "Path": copy}),
                 'MoveApp={"package":"com.acme.mail","target":1}', 'MoveApp={"package":"com.acme.mail","target":0}',
                 "Backup=" + json.dumps({"folder": backup}), "GetBackupInfo=" + json.dumps({"folder": backup})]
        lines = self.Until(self.HostOnPhone(scenario, calls, wait=60), "GetBackupInfo")
        results = Results(lines)
        self.assertEqual([(r["call"], r["code"]) for r in results], [(c.partition("=")[0], 0) for c in calls])
        listed = [[app["PackageName"] for app in l["list"]] for l in lines if l.get("call") == "GetApp" and "list" in l]
        self.assertEqual(listed, [[a["PackageName"] for a in APPS], [a["PackageName"] for a in APPS] + ["org.notes"]])
        with open(copy, "rb") as f:
            self.assertEqual(f.read(), self.PhoneFile(scenario, "/data/app/com.acme.mail/base.apk"))
        with open(os.path.join(backup, "APK"), encoding="utf-8") as f:
            self.assertEqual([json.loads(line)["PackageName"] for line in f], ["com.acme.mail", "org.notes"])
        self.assertEqual(results[-1]["result"]["DeviceName"], "AcmeX1")

        # The phone loses its records and user apps; the restore brings them back.
        self.Edit(scenario, "personal.json", lambda _: {})
        self.Edit(scenario, "apps.json", lambda _: COMPANION_AND_SYSTEM)
        env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)
        host = HostRun(self, env, "--workdir", os.path.join(self.tmp, "work"), "--wait", "60", "--call",
                       "ConnectToDevice", "--call", "Restore=" + json.dumps({"folder": backup}))
        restored = Results(self.Until(host, "Restore"))
        self.assertEqual([(r["call"], r["code"]) for r in restored], [("ConnectToDevice", 0), ("Restore", 0)])
        stores = self.Stores(scenario)
        for name, records in STORES.items():
            self.assertEqual([Projected(r, l) for r, l in zip(stores.get(name, []), records)],
                             [Projected(l, l) for l in records], name)
            self.assertEqual(len(stores.get(name, [])), len(records), name)
        self.assertEqual(sorted(app["PackageName"] for app in self.Apps(scenario)),
                         ["com.acme.mail", "com.android.settings", "com.zentrova.orlinde", "org.notes"])

    def test_uninstall_over_wifi_through_the_hosts_pairing_by_code(self):
        scenario = self.Scenario()
        self.Phone("--wifi", "127.0.7.9", scenario=scenario)
        env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)
        host = HostRun(self, env, "--workdir", os.path.join(self.tmp, "work"), "--wait", "20",
                       "--invoke", '{"Msg":"QRCodeConnect","Code":"7F000709"}', "--call", "ConnectToDevice",
                       "--call", "UninstallApp=" + json.dumps({"items": json.dumps([{"ID": "com.acme.mail"}])}))
        lines = host.wait_for(lambda lines: any(l.get("call") == "UninstallApp" and "code" in l for l in lines))
        self.assertEqual([(r["call"], r["code"]) for r in Results(lines)], [("ConnectToDevice", 0), ("UninstallApp", 0)])
        self.assertEqual(host.events("attached")[0]["mode"], 1)
        self.assertNotIn("com.acme.mail", [app["PackageName"] for app in self.Apps(scenario)])
        self.assertEqual(self.Log(scenario, "shell.log"), [])


if __name__ == "__main__":
    unittest.main()
