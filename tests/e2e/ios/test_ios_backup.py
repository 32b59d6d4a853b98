"""Backups and restores of simulated iPhones through the sample host: the backup folder and its Info.plist, the
stored files, restores to a phone that lost its files, encrypted backups, and the databases fetched by a capture."""
import hashlib
import json
import os
import plistlib
import shutil
import subprocess
import unittest

from iosprobe import HOST, DeviceTestCase, Host, NeedsHost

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
             "Unique Identifier", "iTunes Files", "iTunes Version", "iBooks Data 2", "Applications"}


def stored_path(folder, domain, relative, modern=True):
    name = hashlib.sha1((domain + "-" + relative).encode()).hexdigest()
    return os.path.join(folder, name[:2], name) if modern else os.path.join(folder, name)


class BackupTestCase(NeedsHost, DeviceTestCase):
    count = 0

    def Phone(self, version="11.2", services=None, files=None, flags=None):
        BackupTestCase.count += 1
        udid = "%s%02d" % (UDID[:-2], BackupTestCase.count)
        phone = self.AddPhone(udid, values={"ProductVersion": version}, flags=dict({"Paired": True}, **(flags or {})),
                              domains={"com.apple.iTunes": {"MinITunesVersion": "12.5"}},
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

    def Log(self):
        path = os.path.join(self.tmp, "log", "TavroKelvoro.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()


class BackupTest(BackupTestCase):
    def test_backup_then_restore_to_a_phone_that_lost_its_files(self):
        udid, phone = self.Phone()
        folder = os.path.join(self.tmp, "B")
        (instance, result), lines = self.Calls("GetBackupInstance", 'Backup={"folder":"%s"}' % folder)
        self.assertEqual((instance["code"], instance["result"]), (0, True))  # and released as the engine it is
        self.assertEqual(result["code"], 0, result)
        progress = [line["progress"] for line in lines if "progress" in line]
        self.assertTrue(progress)
        for report in progress:
            self.assertEqual((report["kind"], report["step"], report["first"]), (1, 1, 100.0))
        self.assertIn(10.0, [report["second"] for report in progress])
        with open(os.path.join(folder, "Info.plist"), "rb") as f:
            info = plistlib.load(f)
        self.assertEqual(INFO_KEYS - set(info), set())
        self.assertEqual((info["Target Identifier"], info["Unique Identifier"], info["Target Type"]),
                         (udid, udid, "Device"))
        self.assertEqual((info["Product Version"], info["Device Name"]), ("11.2", "Sim iPhone"))
        self.assertEqual(info["IMEI"], info["MEID"])
        self.assertEqual(info["iBooks Data 2"], b"books")
        self.assertEqual(info["iTunes Files"], {"iTunesPrefs": b"p" * 200})
        self.assertEqual(info["iTunes Settings"], {"MinITunesVersion": "12.5"})
        self.assertEqual(info["Applications"], {})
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

    def test_a_bare_folder_name_is_a_folder_of_the_current_one(self):
        self.Phone()
        run = subprocess.run([HOST, "--monitor", "ios", "--wait", "120", "--until-done", "--call", "ConnectToDevice",
                              "--call", 'Backup={"folder":"B"}', "--call", 'GetBackupInfo={"folder":"B"}'],
                             cwd=self.tmp, env=dict(self.env, TMPDIR=self.tmp), capture_output=True, text=True,
                             timeout=180)
        lines = [json.loads(line) for line in run.stdout.splitlines()]
        self.assertEqual([(line["call"], line["code"]) for line in lines if "code" in line and "call" in line],
                         [("ConnectToDevice", 0), ("Backup", 0), ("GetBackupInfo", 0)], run.stdout)
        self.assertTrue(os.path.isfile(os.path.join(self.tmp, "B", "Manifest.db")))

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
        log = self.Log()
        self.assertIn("Restore begin", log)
        self.assertNotIn("s3cret-pw", log)


def stored_name(domain, relative):
    return hashlib.sha1((domain + "-" + relative).encode()).hexdigest()


def tree(folder):
    """Relative path -> bytes of every file below the folder."""
    found = {}
    for top, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(top, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


SMS = "/var/mobile/Library/SMS/sms.db"
LONG = "n" * 70000  # a name past the bound of 64 KiB
REFUSED_NAME = "backup name above the bound refused"
BOOK = "/var/mobile/Library/AddressBook/AddressBook.sqlitedb"
DATABASES = {SMS: b"SQLite format 3\0messages", BOOK: b"SQLite format 3\0people",
             "/var/mobile/Library/SMS/sms.db-wal": b"journal", "/var/mobile/Media/zz-later.bin": b"z" * 3000000}


class BackupSqliteTest(BackupTestCase):
    def test_eight_databases_by_one_capture(self):
        group = "/var/mobile/Containers/Shared/AppGroup/5B3F2C1A-0000-4000-8000-00000000A001/"
        files = {SMS: b"SQLite format 3\0a", BOOK: b"SQLite format 3\0b",
                 "/var/mobile/Library/CallHistoryDB/CallHistory.storedata": b"SQLite format 3\0c",
                 group + "NoteStore.sqlite": b"SQLite format 3\0d",
                 "/var/mobile/Library/Calendar/Calendar.sqlitedb": b"SQLite format 3\0e",
                 "/var/mobile/Library/Safari/Bookmarks.db": b"SQLite format 3\0f",
                 "/var/mobile/Containers/Data/Application/X/Library/Safari/History.db": b"SQLite format 3\0g",
                 "/PhotoData/Photos.sqlite": b"SQLite format 3\0h",
                 "/var/mobile/Library/Notes/notes.sqlite": b"SQLite format 3\0old notes"}
        # From iOS 9 the notes are NoteStore.sqlite, before that notes.sqlite.
        for version, notes in (("11.2", b"SQLite format 3\0d"), ("8.4", b"SQLite format 3\0old notes")):
            with self.subTest(version):
                udid, _ = self.Phone(version=version, files=files)
                folder = os.path.join(self.tmp, "F" + version)
                # The second capture replaces the first in the same folder.
                (first, result), _ = self.Calls(*['GetBackSqlite={"folder":"%s"}' % folder] * 2, work="w" + version)
                self.assertEqual((first["code"], result["code"]), (0, 0), (first, result))
                paths = result["result"]
                for key, end in (("sms", b"a"), ("addressBook", b"b"), ("callHistory", b"c"), ("calendar", b"e"),
                                 ("bookmarks", b"f"), ("history", b"g"), ("photos", b"h"), ("notes", None)):
                    self.assertTrue(paths[key].startswith(os.path.realpath(folder) + "/"), (key, paths[key]))
                    with open(paths[key], "rb") as f:
                        self.assertEqual(f.read(), b"SQLite format 3\0" + end if end else notes, key)
                self.sim.Detach(udid)


class CaptureTest(BackupTestCase):
    def Probe(self, udid, **kwargs):
        probe = super().Probe(udid, **kwargs)
        self.assertEqual(probe("connect"), {"connect": 0})
        return probe

    def test_capture_ends(self):
        rows = [
            # name, files on the phone, keys, code, keys whose copy arrives, the upload stream answered
            ("two wanted", DATABASES, [SMS, BOOK], 2010, [SMS, BOOK], False),
            ("an empty map", DATABASES, ["-"], 2010, [], False),
            ("the move ends it", DATABASES, ["/var/mobile/nothing.db"], 2010, [], True),
            ("no database", dict(DATABASES, **{SMS: b"enciphered bytes"}), [SMS], 3005, [], False),
        ]
        for name, files, keys, code, arrived, answered in rows:
            with self.subTest(name):
                udid, phone = self.Phone(files=files)
                probe = self.Probe(udid)
                answer = probe("capture", *keys)
                self.assertEqual(answer["capture"], code, answer)
                self.assertEqual(sorted(k for k, v in answer["files"].items() if v), sorted(arrived))
                for key in arrived:
                    with open(answer["files"][key], "rb") as f:
                        self.assertEqual(f.read(), files[key])
                # A capture that has its files stops the phone's upload: the stream is not answered.
                uploads = [e for e in phone.Requests(SERVICE) if isinstance(e, dict) and e.get("Stream") == "upload"]
                self.assertEqual(any(e["Answered"] for e in uploads), answered, uploads)
                if arrived:
                    # Only the copies (and the journal beside the messages) stay in the folder.
                    copies = sorted(os.listdir(os.path.dirname(answer["files"][SMS])))
                    self.assertEqual(sorted(tree(os.path.dirname(os.path.dirname(answer["files"][SMS]))).values()),
                                     sorted([files[SMS], files[BOOK], b"journal"]))
                    with open(answer["files"][SMS] + "-wal", "rb") as f:
                        self.assertEqual(f.read(), b"journal")
                    self.assertTrue(copies)
                probe.close()

    def test_a_file_ended_by_an_error_block_is_no_copy(self):
        udid, phone = self.Phone(files=DATABASES, services={"ErrorBlock": [SMS]})
        probe = self.Probe(udid)
        answer = probe("capture", SMS, BOOK)
        self.assertEqual((answer["capture"], answer["files"][SMS]), (2010, ""))
        self.assertTrue(answer["files"][BOOK])

    def test_session_faults(self):
        udid0 = "00008030-000C0A7AC75B00"
        rows = [
            # name, scenario of the service, code, backup service starts
            ("Hello reply too short", {"HelloReply": ["DLMessageProcessMessage"]}, 2008, 1),
            ("Hello reply of another name", {"HelloReply": ["DLMessageOther", {"ErrorCode": 0}]}, 2008, 1),
            ("Hello reply with an error", {"HelloReply": ["DLMessageProcessMessage", {"ErrorCode": 3}]}, 2008, 1),
            ("Hello reply without a dictionary", {"HelloReply": ["DLMessageProcessMessage", "x"]}, 2008, 1),
            ("general error three times", {"Finals": [{"ErrorCode": 1}] * 3}, 100000, 3),
            ("general error once", {"Finals": [{"ErrorCode": 1}]}, 0, 2),
            ("no space", {"Finals": [{"ErrorCode": 105, "ErrorDescription": "Insufficient free space"}]}, 6002, 1),
            ("code 205", {"Finals": [{"ErrorCode": 205}]}, 0, 1),
            ("disconnect before the final status", {"Finals": ["Disconnect"]}, 2007, 1),
            ("an unknown request", {"Extra": [["DLMessageFrobnicate", {}]]}, 0, 1),
            ("a copy of a file", {"CopyItem": ["%s/Status.plist", "%s/Status.copy"]}, 0, 1),
            ("a copy of a folder into itself", {"HostileDirs": ["%s/dir"], "CopyItem": ["%s/dir", "%s/dir/in"]},
             3010, 1),
            ("a copy out of the folder", {"CopyItem": ["%s/Status.plist", "%s/../moved"]}, 3010, 1),
            ("a 2 GiB name", {"HugeName": True}, 2008, 1),
            ("a stream cut inside a file", {"CutAt": "/DCIM/100APPLE/IMG_0001.JPG"}, 2007, 1),
            ("a way out of the folder", {"HostileNames": ["%s/../../escape", "%s", "%s/."]}, 0, 1),
            ("a folder out of the folder", {"HostileDirs": ["%s/../out"]}, 3008, 1),
            ("a refused create", {"HostileDirs": ["%s/Info.plist/sub"]}, 3008, 1),
            ("a move out of the folder", {"HostileMoves": {"%s/Info.plist": "%s/../moved"}}, 3010, 1),
            ("a removal of the folder", {"HostileRemoves": ["%s"]}, 3011, 1),
            ("an unwritable stored file", {"HostileNames": ["%s/Info.plist/x"]}, 10, 1),
            # Names past the stream's name bound are refused before they are resolved.
            ("a long name to create", {"HostileDirs": ["%s/" + LONG]}, 3008, 1),
            ("a long name to move to", {"HostileMoves": {"%s/x": "%s/" + LONG}}, 3010, 1),  # keys are cut at 249 bytes
            ("a long name to remove", {"HostileRemoves": ["%s/" + LONG]}, 3011, 1),
            ("a long name to download", {"Extra": [["DLMessageDownloadFiles", ["%s/" + LONG]]]}, 3007, 1),
            ("a long name to copy", {"CopyItem": ["%s/Status.plist", "%s/" + LONG]}, 3010, 1),
        ]
        for name, services, code, starts in rows:
            with self.subTest(name):
                udid, phone = self.Phone(services={})
                phone.scenario.services["MobileBackup2"] = self.Fill(services, udid)
                probe = self.Probe(udid)
                refusals = self.Log().count(REFUSED_NAME)
                if "long name" in name:
                    self.Logging(probe, "S" + udid[-2:])
                folder = os.path.join(self.tmp, "S" + udid[-2:])
                self.assertEqual(probe("backup", folder, 0, 0)["backup"], code)
                self.assertEqual(phone.started_services.count(SERVICE), starts)
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "escape")))
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "out")))
                self.assertFalse(os.path.exists(os.path.join(self.tmp, "moved")))
                self.assertEqual(os.path.isdir(folder), code == 0)
                answers = [m for m in phone.Requests(SERVICE) if isinstance(m, list) and m and
                           m[0] == "DLMessageStatusResponse"]
                if name in ("an unknown request",) or name.startswith("a ") and code in (3008, 3010, 3011):
                    self.assertIn(-1, [a[1] for a in answers], answers)
                if "long name" in name:
                    self.assertEqual(self.Log().count(REFUSED_NAME), refusals + 1)
                    self.assertFalse([e for e in phone.Requests(SERVICE) if isinstance(e, dict) and
                                      LONG in e.get("Name", "")])  # never echoed
                if code == 0 and "CopyItem" in services:
                    with open(os.path.join(folder, "Status.plist"), "rb") as a, \
                            open(os.path.join(folder, "Status.copy"), "rb") as b:
                        self.assertEqual(a.read(), b.read())
                probe.close()

    def Logging(self, probe, name, settings=None):
        """The probe's monitor started on a work folder of its own, so that the library logs beside it."""
        os.makedirs(os.path.join(self.tmp, "log"), exist_ok=True)
        self.MonitorInit(probe, name, settings or {})

    def test_a_silent_phone_is_waited_for(self):
        # The silence is longer than the receive bound a backup had (120 s, shortened with the waits to 1.2 s),
        # after which the wait is logged; only the wait limit of the setting ends it.
        self.env["TAVRO_TEST_WAIT_PERCENT"] = "1"
        rows = [
            # name, settings, phone flags, code, log line
            ("waited for", {}, {}, 0, "backup phone silent, still waiting"),
            ("past the wait limit", {"BackupWaitLimitSeconds": "1"}, {}, 2007,
             "backup phone silent past the wait limit"),
            # The service runs over TLS by default, where bytes the TLS layer has read count as arrived.
            ("waited for in plain text", {}, {"TLS": False}, 0, "backup phone silent, still waiting"),
        ]
        for i, (name, settings, flags, code, line) in enumerate(rows):
            with self.subTest(name):
                udid, phone = self.Phone(services={"Pause": 2.5}, flags=flags)
                probe = self.Probe(udid)
                self.Logging(probe, "silent%d" % i, settings)
                folder = os.path.join(self.tmp, "silent%d" % i)
                self.assertEqual(probe("backup", folder, 0, 0)["backup"], code)
                self.assertIn(line, self.Log())
                if code == 0:
                    domain, relative = STORED["/DCIM/100APPLE/IMG_0001.JPG"]
                    with open(stored_path(folder, domain, relative), "rb") as f:
                        self.assertEqual(f.read(), FILES["/DCIM/100APPLE/IMG_0001.JPG"])
                probe.close()

    def test_info_plist_takes_phone_files_within_its_bounds(self):
        mib = 1 << 20
        sizes = {"ApertureAlbumPrefs": 4 * mib + 1,  # above the bound of a file
                 "IC-Info.sidb": 4 * mib, "IC-Info.sidv": 4 * mib, "PhotosFolderAlbums": 4 * mib,
                 "PhotosFolderName": 4 * mib,  # above what the whole has left
                 "iTunesPrefs": 200}
        files = {"/iTunes_Control/iTunes/" + name: bytes([i]) * size for i, (name, size) in enumerate(sizes.items())}
        files["/Books/iBooksData2.plist"] = b"books"
        udid, phone = self.Phone(files=files, services={})
        probe = self.Probe(udid)
        self.Logging(probe, "bounds")
        folder = os.path.join(self.tmp, "bounds")
        self.assertEqual(probe("backup", folder, 0, 0)["backup"], 0)
        with open(os.path.join(folder, "Info.plist"), "rb") as f:
            info = plistlib.load(f)
        self.assertEqual(info["iBooks Data 2"], b"books")
        kept = ["IC-Info.sidb", "IC-Info.sidv", "PhotosFolderAlbums", "iTunesPrefs"]
        self.assertEqual(info["iTunes Files"], {name: files["/iTunes_Control/iTunes/" + name] for name in kept})
        log = self.Log()
        for name in ("ApertureAlbumPrefs", "PhotosFolderName"):
            self.assertIn("phone file too large or unreadable, left out: /iTunes_Control/iTunes/" + name, log)

    @staticmethod
    def Fill(value, udid):
        if isinstance(value, str):
            return value.replace("%s", udid)
        if isinstance(value, list):
            return [CaptureTest.Fill(v, udid) for v in value]
        if isinstance(value, dict):
            return {CaptureTest.Fill(k, udid): CaptureTest.Fill(v, udid) for k, v in value.items()}
        return value

    def test_failed_backup_keeps_the_earlier_one(self):
        udid, phone = self.Phone(services={})
        probe = self.Probe(udid)
        folder = os.path.join(self.tmp, "keep")
        self.assertEqual(probe("backup", folder, 0, 0)["backup"], 0)
        before = tree(folder)
        phone.scenario.services["MobileBackup2"] = {"Finals": [{"ErrorCode": 1}] * 3}
        self.assertEqual(probe("backup", folder, 0, 0)["backup"], 100000)
        self.assertEqual(tree(folder), before)
        self.assertEqual(sorted(os.listdir(self.tmp)).count("keep"), 1)
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith(".keep") or n.startswith("keep.")], [])
        # A folder that holds no backup is never removed.
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        with open(os.path.join(home, "letter.txt"), "w") as f:
            f.write("dear")
        self.assertEqual(probe("backup", home, 0, 0)["backup"], 10)
        self.assertEqual(tree(home), {"letter.txt": b"dear"})
        # Nor is one that holds a file named like one of a backup's beside the user's files.
        for mark in ("info.plist", "Manifest.db"):
            with open(os.path.join(home, mark), "wb") as f:
                f.write(b"x")
            self.assertEqual(probe("backup", home, 0, 0)["backup"], 10)
            self.assertEqual(tree(home), {"letter.txt": b"dear", mark: b"x"})
            os.remove(os.path.join(home, mark))

    def test_cancel(self):
        udid, phone = self.Phone(services={})
        probe = self.Probe(udid)
        answer = probe("backup", os.path.join(self.tmp, "C1"), 1, 2)
        self.assertEqual((answer["backup"], len(answer["progress"])), (1, 2))
        self.assertEqual(answer["progress"][0][:4], [1, 1, "probe", 100.0])
        # Without a sink the loop does not look at the flag: the download handler does.
        answer = probe("backup", os.path.join(self.tmp, "C2"), 0, 1)
        self.assertEqual(answer["backup"], 1)
        self.assertEqual(phone.started_services.count(SERVICE), 2)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "C1")))

    def test_downloads(self):
        sizes = {"zero": 0, "two": 2097152, "twoplus": 2097153}
        files = {"/var/mobile/%s" % name: b"d" * size for name, size in sizes.items()}
        udid, phone = self.Phone(files=files, services={})
        names = {name: "%s/%s/%s" % (udid, stored_name("HomeDomain", name)[:2], stored_name("HomeDomain", name))
                 for name in sizes}
        phone.scenario.services["MobileBackup2"] = {"Extra": [["DLMessageDownloadFiles", [
            names["zero"], names["two"], names["twoplus"], udid + "/missing", udid + "/../outside"]]]}
        with open(os.path.join(self.tmp, "outside"), "w") as f:
            f.write("secret")
        probe = self.Probe(udid)
        self.assertEqual(probe("backup", os.path.join(self.tmp, "D"), 0, 0)["backup"], 0)
        log = phone.Requests(SERVICE)
        got = {e["Name"]: e for e in log if isinstance(e, dict) and e.get("Stream") == "download"}
        self.assertEqual((got[names["zero"]]["Bytes"], got[names["zero"]]["Blocks"]), (0, []))
        self.assertEqual(got[names["two"]]["Blocks"], [2097152])
        self.assertEqual(got[names["twoplus"]]["Blocks"], [2097152, 1])
        for missing in (udid + "/missing", udid + "/../outside"):
            self.assertEqual(got[missing]["Error"], " (2)")
        answer = log[log.index(got[udid + "/../outside"]) + 1]
        self.assertEqual(answer[:3], ["DLMessageStatusResponse", -13, "Multi status"])
        self.assertEqual(answer[3][udid + "/missing"], {"DLFileErrorString": " (2)", "DLFileErrorCode": -6})


class RestoreTest(BackupTestCase):
    def Backed(self, services=None):
        udid, phone = self.Phone(services=services or {})
        folder = os.path.join(self.tmp, "R")
        (result,), _ = self.Calls('Backup={"folder":"%s"}' % folder)
        self.assertEqual(result["code"], 0, result)
        return udid, phone, folder

    def test_folder_checks(self):
        udid, phone, folder = self.Backed()
        rows = [
            # name, files removed (or (name, bytes) written), code
            ("no Info.plist", ["Info.plist"], 3004),
            ("no manifest", ["Manifest.db"], 3004),
            ("no Status.plist", ["Status.plist"], 3004),
            ("no Manifest.plist", ["Manifest.plist"], 3004),
            ("Manifest.plist no dictionary", [("Manifest.plist", plistlib.dumps(["x"]))], -1),
        ]
        for i, (name, changes, code) in enumerate(rows):
            with self.subTest(name):
                copy = os.path.join(self.tmp, "copy%d" % i)
                shutil.copytree(folder, copy)
                for change in changes:
                    if isinstance(change, tuple):
                        with open(os.path.join(copy, change[0]), "wb") as f:
                            f.write(change[1])
                    else:
                        os.remove(os.path.join(copy, change))
                started = phone.started_services.count(SERVICE)
                (result,), _ = self.Calls('Restore={"folder":"%s"}' % copy, work="w%d" % i)
                self.assertEqual(result["code"], code, result)
                self.assertEqual(phone.started_services.count(SERVICE), started)

    def test_a_link_in_the_folder_is_no_file(self):
        udid, phone, folder = self.Backed()
        domain, relative = STORED["/DCIM/100APPLE/IMG_0001.JPG"]
        stored = stored_path(folder, domain, relative)
        outside = os.path.join(self.tmp, "private.txt")
        with open(outside, "wb") as f:
            f.write(b"not the phone's")
        os.remove(stored)
        os.symlink(outside, stored)
        os.remove(os.path.join(phone.root, "DCIM/100APPLE/IMG_0001.JPG"))
        (result,), _ = self.Calls('Restore={"folder":"%s"}' % folder, work="link")
        self.assertEqual(result["code"], 0, result)
        name = udid + "/" + os.path.relpath(stored, folder)
        got = [e for e in phone.Requests(SERVICE) if isinstance(e, dict) and e.get("Name") == name]
        self.assertEqual(got[-1]["Error"], " (2)")
        self.assertFalse(os.path.exists(os.path.join(phone.root, "DCIM/100APPLE/IMG_0001.JPG")))

    def test_listings_and_final_statuses(self):
        udid, phone, folder = self.Backed()
        sub = stored_name("HomeDomain", "Library/Preferences/com.example.plist")[:2]
        rows = [
            ("listings", {"Listing": [udid, udid + "/" + sub, udid + "/../..", "elsewhere"]}, 0),
            ("a disconnect", {"RestoreFinal": "Disconnect"}, -1),
            ("an error", {"RestoreFinal": {"ErrorCode": 17, "ErrorDescription": "Restore failed\nforged line"}}, 6),
        ]
        for i, (name, services, code) in enumerate(rows):
            with self.subTest(name):
                phone.scenario.services["MobileBackup2"] = services
                count = len(phone.Requests(SERVICE))
                (result,), _ = self.Calls('Restore={"folder":"%s"}' % folder, work="l%d" % i)
                self.assertEqual(result["code"], code, result)
                if name == "listings":
                    answers = [m[3] for m in phone.Requests(SERVICE)[count:] if isinstance(m, list) and m and
                               m[0] == "DLMessageStatusResponse" and isinstance(m[3], (dict, str))]
                    listings = answers[1:5]  # after the manifest download's answer
                    self.assertIn("Info.plist", listings[0])
                    self.assertEqual(listings[0]["Manifest.db"]["DLFileType"], "DLFileTypeRegular")
                    self.assertEqual(listings[0][sub]["DLFileType"], "DLFileTypeDirectory")
                    self.assertEqual(list(listings[1]), [stored_name("HomeDomain",
                                                                     "Library/Preferences/com.example.plist")])
                    self.assertEqual(listings[2:], ["___EmptyParameterString___"] * 2)
                    # The free space of the backup's disk.
                    free = [m for m in phone.Requests(SERVICE)[count:] if isinstance(m, list) and m and
                            m[0] == "DLMessageStatusResponse" and type(m[3]) is int]
                    self.assertEqual(free[0][1], 0, free)
                    self.assertGreater(free[0][3], 0)
        # The phone's text reaches the log escaped: it cannot forge a line of its own.
        self.assertIn("Restore phone status: Restore failed\\x0Aforged line", self.Log())
        self.assertNotIn("\nforged line", self.Log())


if __name__ == "__main__":
    unittest.main()
