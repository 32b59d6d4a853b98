"""Android backup folders read through the sample host's monitor requests: a backup's summary, the backups below
a folder, the browsing view, the record files, and the folders that cannot be read."""
import json
import os
import unittest

from androidprobe import AndroidTestCase, RunHost

APPS = [{"PackageName": "com.acme.mail", "ShowName": "Mail"}, {"PackageName": "com.acme.mailer", "ShowName": "Mailer"},
        {"PackageName": "org.notes", "ShowName": "Notes"}]


def Records(key, first):
    """Two lines of two records each, numbered from first."""
    return "\n".join(json.dumps([{"ID": str(n), key: "v%d" % n} for n in (first + i, first + i + 1)])
                     for i in (0, 2))


class AndroidBackupViewTest(AndroidTestCase):
    def Backup(self, name, skip=(), apks=True):
        folder = os.path.join(self.tmp, name)
        files = {"Info": json.dumps({"BackupDate": "2024/05/06 07:08:09", "DeviceName": "Pixel"}),
                 "Message": Records("Content", 1), "Contact": Records("FirstName", 1),
                 "CallHistory": Records("Number", 1), "BookMark": "[]",
                 "APK": "\n".join(json.dumps(app) for app in APPS)}
        if apks:
            files.update({"APKs/com.acme.mail.apk": "m" * 5, "APKs/com.acme.mailer.apk": "mm",
                          "APKs/org.notes.apk": "n"})
        for relative, text in files.items():
            if relative in skip:
                continue
            path = os.path.join(folder, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        return folder

    def Invoke(self, *requests):
        args = ["--wait", "0"]
        for request in requests:
            args += ["--invoke", json.dumps(request)]
        lines = RunHost(self, self.env, *args)[0]
        return [(line["code"], line["result"]) for line in lines if "invoke" in line]

    def Size(self, folder):
        return sum(os.path.getsize(os.path.join(top, name)) for top, _, names in os.walk(folder) for name in names)

    def test_the_summary_of_a_backup_and_the_backups_below_a_folder(self):
        full = self.Backup(os.path.join("backups", "full"))
        os.makedirs(os.path.join(self.tmp, "backups", "notabackup"))
        missing = os.path.join(self.tmp, "none")
        answers = self.Invoke({"Msg": "ParseBackupInfo", "Path": full}, {"Msg": "GetAllBackupsInfo",
                                                                         "Path": os.path.dirname(full)},
                              {"Msg": "ParseBackupInfo", "Path": missing}, {"Msg": "GetAllBackupsInfo",
                                                                            "Path": missing})
        summary = {"BackupDate": "2024/05/06 07:08:09", "DeviceName": "Pixel", "Directory": full, "Encrypt": False,
                   "OSVer": "", "Size": self.Size(full)}
        self.assertEqual(answers[0], (0, dict(summary, Platform=1)))
        self.assertEqual(answers[1], (0, [summary]))
        self.assertEqual(answers[2:], [(3004, ""), (3004, "")])

    def test_the_view_of_a_backup_folder(self):
        full, bare = self.Backup("full"), self.Backup("bare", apks=False)
        missing_bookmark = self.Backup("nobookmark", skip=("BookMark",))
        answers = self.Invoke(*[{"Msg": "ParseBackupViewInfo", "Path": path}
                                for path in (full, bare, missing_bookmark, os.path.join(self.tmp, "none"))])
        code, view = answers[0]
        self.assertEqual(code, 0)
        self.assertEqual(view["Functions"], {"Contact": {"NodeName": "/", "Path": "/Contact"},
                                             "SMS": {"NodeName": "/", "Path": "/SMS"}})
        files = view["Files"]
        self.assertEqual(files[0], {"PhonePath": "/", "RealPath": "", "Size": -1, "Type": 2})
        self.assertEqual([(f["PhonePath"], f["RealPath"], f["Size"], f["Type"], f["ModifyTime"]) for f in files[1:5]],
                         [(phone, os.path.join(full, real), os.path.getsize(os.path.join(full, real)), 1, "")
                          for phone, real in (("/SMS", "Message"), ("/Contact", "Contact"),
                                              ("/CallHistory", "CallHistory"), ("/BookMark", "BookMark"))])
        # "com.acme.mail" comes first in "APK" and begins "com.acme.mailer": it names both packages.
        self.assertEqual(sorted((f["RealPath"], f["PhonePath"], f["Size"]) for f in files[5:]),
                         [(os.path.join(full, "APKs", "com.acme.mail.apk"), "/APP/Mail", 5),
                          (os.path.join(full, "APKs", "com.acme.mailer.apk"), "/APP/Mail", 2),
                          (os.path.join(full, "APKs", "org.notes.apk"), "/APP/Notes", 1)])
        self.assertEqual(answers[1][0], 0)
        self.assertEqual([f["PhonePath"] for f in answers[1][1]["Files"]],
                         ["/", "/SMS", "/Contact", "/CallHistory", "/BookMark"])
        self.assertEqual(answers[2:], [(3004, ""), (3004, "")])

    def test_the_record_files_of_a_backup(self):
        full = self.Backup("full")
        requests = [("ParseContactBackupInfo", "Contact", "FirstName"), ("ParseSMSBackupInfo", "Message", "Content"),
                    ("ParseCallHisBackupInfo", "CallHistory", "Number")]
        answers = self.Invoke(*([{"Msg": msg, "Path": os.path.join(full, name)} for msg, name, _ in requests] +
                                [{"Msg": msg, "Path": os.path.join(full, "none")} for msg, _, _ in requests]))
        for (msg, _, key), (code, records) in zip(requests, answers):
            self.assertEqual(code, 0, msg)
            self.assertEqual([(r["ID"], r[key], r["Operator"]) for r in records],
                             [(str(n), "v%d" % n, 1) for n in (1, 2, 3, 4)], msg)
        self.assertEqual(answers[3:], [(0, [])] * 3)

    def test_message_and_call_reads_without_a_path_are_bad_requests(self):
        cases = [{"Msg": msg, **members} for msg in ("ParseSMSBackupInfo", "ParseCallHisBackupInfo")
                 for members in ({}, {"Path": ""}, {"SMSPath": "backup/Message"})]
        self.assertEqual(self.Invoke(*cases), [(2, "")] * len(cases))


if __name__ == "__main__":
    unittest.main()
