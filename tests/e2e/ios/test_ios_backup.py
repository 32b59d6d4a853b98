"""Backups and restores of simulated iPhones through the sample host: the backup folder and its Info.Plist, the
stored files, restores to a phone that lost its files, encrypted backups, and the databases fetched by a capture."""
import hashlib
import os
import plistlib
import shutil
import unittest

from iosprobe import DeviceTestCase, Host, NeedsHost

UDID = "00008030-000C0A7AC75B0001"
SERVICE = "com.apple.mobilebackup2"
FILES = {
    "/var/mobile/Library/Preferences/com.example.plist": b"<plist/>",
    "/var/wireless/Library/CallHistory/call_history.db": b"SQLite format 3\0calls",
    "/DCIM/100APPLE/IMG_0001.JPG": b"\xff\xd8" + b"j" * 5000,
    "/iTunes_Control/iTunes/iTunesPrefs": b"p" * 200,
    "/Books/iBooksData2.plist": b"books",
    "/var/mobile/Media/empty.txt": b"",
}
APPS = {"com.example.notes": {"Documents/list.txt": b"milk\neggs\n"}}
# (domain, relative path) of each file as the phone names it in its backup.
STORED = {
    "/var/mobile/Library/Preferences/com.example.plist": ("HomeDomain", "Library/Preferences/com.example.plist"),
    "/var/wireless/Library/CallHistory/call_history.db": ("WirelessDomain", "Library/CallHistory/call_history.db"),
    "/DCIM/100APPLE/IMG_0001.JPG": ("MediaDomain", "Media/DCIM/100APPLE/IMG_0001.JPG"),
    "/iTunes_Control/iTunes/iTunesPrefs": ("MediaDomain", "Media/iTunes_Control/iTunes/iTunesPrefs"),
    "/Books/iBooksData2.plist": ("MediaDomain", "Media/Books/iBooksData2.plist"),
    "/var/mobile/Media/empty.txt": ("HomeDomain", "Media/empty.txt"),
}
INFO_KEYS = {"Build Version", "Device Name", "Display Name", "GUID", "IMEI", "Last Backup Date", "MEID",
             "Product Name", "Product Type", "Product Version", "Serial Number", "Target Identifier", "Target Type",
             "Unique Identifier", "iTunes Files", "iTunes Version", "iBooks Data 2"}


def stored_path(folder, domain, relative, modern=True):
    name = hashlib.sha1((domain + "-" + relative).encode()).hexdigest()
    return os.path.join(folder, name[:2], name) if modern else os.path.join(folder, name)


class BackupTestCase(NeedsHost, DeviceTestCase):
    count = 0

    def Phone(self, version="11.2", services=None, files=None, flags=None):
        BackupTestCase.count += 1
        udid = "%s%02d" % (UDID[:-2], BackupTestCase.count)
        phone = self.AddPhone(udid, values={"ProductVersion": version}, flags=dict({"Paired": True}, **(flags or {})),
                              files=FILES if files is None else files, apps=APPS,
                              services={"MobileBackup2": services} if services is not None else {})
        return udid, phone

    def Calls(self, *calls, work="work"):
        """Runs the calls on the attached phone with a host of its own; their result lines, and every line."""
        host = Host.Connecting(self, *calls, work=work, wait=120)
        self.assertEqual(host.Next({"call": "ConnectToDevice"}, timeout=30)["code"], 0)
        results, lines = [], []
        for call in calls:
            name = call.split("=")[0]
            while True:
                line = host.Next({"call": name}, timeout=120)
                lines.append(line)
                if "code" in line or "error" in line:
                    results.append(line)
                    break
        host.close()
        return results, lines

    def Log(self, work="work"):
        path = os.path.join(self.tmp, "log", "TavroKelvoro.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()


class BackupTest(BackupTestCase):
    def test_backup_then_restore_to_a_phone_that_lost_its_files(self):
        udid, phone = self.Phone()
        folder = os.path.join(self.tmp, "B")
        (result,), lines = self.Calls('Backup={"folder":"%s"}' % folder)
        self.assertEqual(result["code"], 0, result)
        progress = [line["progress"] for line in lines if "progress" in line]
        self.assertTrue(progress)
        for report in progress:
            self.assertEqual((report["kind"], report["step"], report["first"]), (1, 1, 100.0))
        self.assertIn(10.0, [report["second"] for report in progress])
        with open(os.path.join(folder, "Info.Plist"), "rb") as f:
            info = plistlib.load(f)
        self.assertEqual(INFO_KEYS - set(info), set())
        self.assertEqual((info["Target Identifier"], info["Unique Identifier"], info["Target Type"]),
                         (udid, udid, "Device"))
        self.assertEqual((info["Product Version"], info["Device Name"]), ("11.2", "Sim iPhone"))
        self.assertEqual(info["IMEI"], info["MEID"])
        self.assertEqual(info["iBooks Data 2"], b"books")
        self.assertEqual(info["iTunes Files"], {"iTunesPrefs": b"p" * 200})
        self.assertEqual(len(info["GUID"]), 32)
        for name in ("Status.plist", "Manifest.plist", "Manifest.db"):
            self.assertTrue(os.path.isfile(os.path.join(folder, name)), name)
        with open(os.path.join(folder, "Status.plist"), "rb") as f:
            self.assertEqual(plistlib.load(f)["SnapshotState"], "finished")
        for path, (domain, relative) in STORED.items():
            with open(stored_path(folder, domain, relative), "rb") as f:
                self.assertEqual(f.read(), FILES[path], path)
        with open(stored_path(folder, "AppDomain-com.example.notes", "Documents/list.txt"), "rb") as f:
            self.assertEqual(f.read(), b"milk\neggs\n")
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".B")], [])  # no attempt folder left

        # The phone loses its files; the restore brings them back.
        shutil.rmtree(phone.root)
        os.makedirs(phone.root)
        os.remove(os.path.join(phone.scenario.folder, "apps", "com.example.notes", "Documents", "list.txt"))
        (result,), _ = self.Calls('Restore={"folder":"%s"}' % folder, work="work2")
        self.assertEqual(result["code"], 0, result)
        for path, data in FILES.items():
            with open(os.path.join(phone.root, path.lstrip("/")), "rb") as f:
                self.assertEqual(f.read(), data, path)
        with open(os.path.join(phone.scenario.folder, "apps", "com.example.notes", "Documents", "list.txt"), "rb") as f:
            self.assertEqual(f.read(), b"milk\neggs\n")
        restore = [m for m in phone.Requests(SERVICE) if isinstance(m, list) and len(m) > 1 and
                   isinstance(m[1], dict) and m[1].get("MessageName") == "Restore"]
        self.assertEqual(restore, [["DLMessageProcessMessage", {
            "MessageName": "Restore", "TargetIdentifier": udid, "SourceIdentifier": udid,
            "Options": {"RestoreDontCopyBackup": 1}}]])

    def test_old_phone_with_a_flat_manifest(self):
        udid, phone = self.Phone(version="9.3.5")
        folder = os.path.join(self.tmp, "old")
        (result,), _ = self.Calls('Backup={"folder":"%s"}' % folder)
        self.assertEqual(result["code"], 0, result)
        self.assertTrue(os.path.isfile(os.path.join(folder, "Manifest.mbdb")))
        domain, relative = STORED["/DCIM/100APPLE/IMG_0001.JPG"]
        with open(stored_path(folder, domain, relative, modern=False), "rb") as f:
            self.assertEqual(f.read(), FILES["/DCIM/100APPLE/IMG_0001.JPG"])
        os.remove(os.path.join(phone.root, "DCIM/100APPLE/IMG_0001.JPG"))
        (result,), _ = self.Calls('Restore={"folder":"%s"}' % folder, work="work2")
        self.assertEqual(result["code"], 0, result)
        self.assertTrue(os.path.isfile(os.path.join(phone.root, "DCIM/100APPLE/IMG_0001.JPG")))

    def test_encrypted_backup_needs_its_password(self):
        udid, phone = self.Phone(services={"Password": "s3cret-pw"})
        folder = os.path.join(self.tmp, "E")
        (result,), _ = self.Calls('Backup={"folder":"%s"}' % folder)
        self.assertEqual(result["code"], 0, result)
        with open(os.path.join(folder, "Manifest.plist"), "rb") as f:
            self.assertTrue(plistlib.load(f)["IsEncrypted"])
        started = list(phone.started_services)
        (result,), _ = self.Calls('Restore={"folder":"%s"}' % folder, work="work2")
        self.assertEqual(result["code"], 3005, result)
        self.assertEqual(phone.started_services[len(started):].count(SERVICE), 0)  # nothing sent
        (result,), _ = self.Calls('Restore={"folder":"%s","password":"s3cret-pw"}' % folder, work="work3")
        self.assertEqual(result["code"], 0, result)
        options = [m[1]["Options"] for m in phone.Requests(SERVICE) if isinstance(m, list) and len(m) > 1 and
                   isinstance(m[1], dict) and m[1].get("MessageName") == "Restore"]
        self.assertEqual(options, [{"RestoreDontCopyBackup": 1, "Password": "s3cret-pw"}])
        (result,), _ = self.Calls('Restore={"folder":"%s","password":"wrong"}' % folder, work="work4")
        self.assertEqual(result["code"], 6, result)
        for work in ("work", "work2", "work3", "work4"):
            log = os.path.join(self.tmp, "log", "TavroKelvoro.log")
            if os.path.exists(log):
                with open(log, errors="replace") as f:
                    self.assertNotIn("s3cret-pw", f.read())


if __name__ == "__main__":
    unittest.main()
