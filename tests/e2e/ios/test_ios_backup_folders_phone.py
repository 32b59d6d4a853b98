"""Backups of one simulated iPhone made by the library and by idevicebackup2, then read back through the monitor's
backup-folder requests and the device's GetBackupInfo."""
import json
import os
import shutil
import sqlite3
import subprocess

from backupfixture import TreeSize
from test_ios_backup import APPS, FILES, BackupTestCase
from iosprobe import HOST

BOOKMARKS = "/var/mobile/Library/Safari/Bookmarks.db"


def BookmarkDb(path):
    db = sqlite3.connect(path)
    db.execute("create table bookmarks (id integer primary key, title text, url text)")
    db.execute("insert into bookmarks (title, url) values ('Example', 'http://example.com/')")
    db.commit()
    db.close()
    with open(path, "rb") as f:
        return f.read()


class BackupFoldersOfAPhoneTest(BackupTestCase):
    def Invoke(self, *requests):
        argv = [HOST, "--monitor", "ios", "--wait", "0"]
        for request in requests:
            argv += ["--invoke", json.dumps(request)]
        proc = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=120)
        return [(line["code"], line["result"]) for line in map(json.loads, proc.stdout.splitlines())
                if "invoke" in line]

    def test_backups_of_this_library_and_of_idevicebackup2(self):
        data = BookmarkDb(os.path.join(self.tmp, "Bookmarks.db"))
        udid, _ = self.Phone(files=dict(FILES, **{BOOKMARKS: data}))
        root = os.path.join(self.tmp, "backups")
        ours = os.path.join(root, "ours")
        (backup, info), _ = self.Calls('Backup={"folder":"%s"}' % ours, 'GetBackupInfo={"folder":"%s"}' % ours)
        self.assertEqual(backup["code"], 0, backup)
        proc = subprocess.run(["idevicebackup2", "-u", udid, "backup", "--full", root], env=self.env,
                              capture_output=True, text=True, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        theirs = os.path.join(root, udid)
        (code, listing), = self.Invoke({"Msg": "GetAllBackupsInfo", "Path": root})
        self.assertEqual(code, 0)
        self.assertEqual(sorted(b["Directory"] for b in listing), sorted([ours, theirs]))
        for entry in listing:
            self.assertEqual((entry["DeviceName"], entry["Encrypt"], entry["Size"]),
                             (info["result"]["DeviceName"], False, float(TreeSize(entry["Directory"]))))
            self.assertTrue(entry["OSVer"] and entry["BackupDate"], entry)
        summary, = self.Invoke({"Msg": "ParseBackupInfo", "Path": ours})
        self.assertEqual((info["code"], info["result"]), summary)
        for folder in (ours, theirs):
            with self.subTest(folder):
                (code, view), = self.Invoke({"Msg": "ParseBackupViewInfo", "Path": folder})
                self.assertEqual(code, 0)
                files = {f["PhonePath"]: f for f in view["Files"]}
                stored = files[BOOKMARKS]
                with open(stored["RealPath"], "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(stored["Size"], len(data))
                for f in view["Files"]:
                    if f["Type"] == 1:
                        self.assertEqual(f["Size"], os.path.getsize(f["RealPath"]), f)
                marks, = self.Invoke({"Msg": "ParseBookmarkBackupInfo", "Path": stored["RealPath"]})
                self.assertEqual(marks, (0, [{"BookMark": 1, "ID": "", "ParentID": "", "Position": 1,
                                              "Title": "Example", "WebSite": "http://example.com/"}]))

    def test_each_restores_the_backup_of_the_other(self):
        udid, phone = self.Phone()
        app = os.path.join(phone.scenario.folder, "apps", "com.example.notes", "Documents", "list.txt")

        def Lose():
            shutil.rmtree(phone.root)
            os.makedirs(phone.root)
            os.remove(app)

        def CheckRestored():
            for path, data in FILES.items():
                with open(os.path.join(phone.root, path.lstrip("/")), "rb") as f:
                    self.assertEqual(f.read(), data, path)
            with open(app, "rb") as f:
                self.assertEqual(f.read(), APPS["com.example.notes"]["Documents/list.txt"])

        def Tool(*args):
            proc = subprocess.run(["idevicebackup2", "-u", udid] + list(args), env=self.env, capture_output=True,
                                  text=True, timeout=300)
            self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
            return proc.stdout

        # idevicebackup2 finds a backup in the folder named by the phone's identifier.
        ours = os.path.join(self.tmp, "ours")
        (backup,), _ = self.Calls('Backup={"folder":"%s"}' % os.path.join(ours, udid))
        self.assertEqual(backup["code"], 0, backup)
        Lose()
        self.assertIn("Restore Successful.", Tool("restore", ours))
        CheckRestored()

        theirs = os.path.join(self.tmp, "theirs")
        os.makedirs(theirs)
        self.assertIn("Backup Successful.", Tool("backup", "--full", theirs))
        Lose()
        (result,), _ = self.Calls('Restore={"folder":"%s"}' % os.path.join(theirs, udid), work="work2")
        self.assertEqual(result["code"], 0, result)
        CheckRestored()
