"""Backup folders on the computer through the sample host: listing, summary, view and extractions."""
import datetime
import json
import os
import plistlib
import sqlite3
import struct
import subprocess
import tempfile
import unittest

from backupfixture import (Backup, Record, StoredName, TreeSize, WriteManifestDb, WriteMbdb, WritePlist)

HOST = os.environ.get("TAVRO_HOST", "")

INFO = {"Device Name": "Sim iPhone é", "Last Backup Date": datetime.datetime(2026, 1, 2, 3, 4, 5),
        "Product Type": "iPhone8,1", "Unique Identifier": "0123456789abcdef0123456789abcdef01234567",
        "Product Version": "10.3.3"}


def Notes(version):
    if version == "old":
        return {"NodeName": "/var/mobile/Library/Notes/", "Path": "/var/mobile/Library/Notes/notes.sqlite"}
    return {"NodeName": "/var/mobile/Applications/com.apple.notes/",
            "Path": "/var/mobile/Applications/com.apple.notes/NoteStore.sqlite"}


def Functions(version):
    return {"CameraRoll": {"NodeName": "/var/mobile/Media/DCIM/", "Path": ""},
            "Contact": {"NodeName": "/var/mobile/Library/AddressBook/",
                        "Path": "/var/mobile/Library/AddressBook/AddressBook.sqlitedb"},
            "Note": Notes(version),
            "SMS": {"NodeName": "/var/mobile/Library/SMS/", "Path": "/var/mobile/Library/SMS/sms.db"}}


@unittest.skipUnless(HOST, "TAVRO_HOST is not set")
class BackupFolderTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bview-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.tmp])

    def Invoke(self, *requests):
        """(code, result) of each request; the result parsed when it is JSON."""
        argv = [HOST, "--monitor", "ios", "--wait", "0"]
        for request in requests:
            argv += ["--invoke", json.dumps(request, ensure_ascii=False)]
        proc = subprocess.run(argv, capture_output=True, text=True, timeout=120)
        lines = [json.loads(line) for line in proc.stdout.splitlines()]
        return [(line["code"], line["result"]) for line in lines if "invoke" in line]

    def One(self, msg, **members):
        return self.Invoke(dict(Msg=msg, **members))[0]

    def Path(self, *parts):
        return os.path.join(self.tmp, *parts)

    def Stored(self, folder, domain, rel, data, nested=False):
        name = StoredName(domain, rel)
        where = os.path.join(folder, name[:2]) if nested else folder
        os.makedirs(where, exist_ok=True)
        with open(os.path.join(where, name), "wb") as f:
            f.write(data)
        return os.path.join(where, name)

    def test_listing_keeps_only_whole_backups_in_folder_order(self):
        root = self.Path("backups")
        rows = {  # name: (kind of backup, listed, Encrypt)
            "mbdb-true": (dict(encrypted=True, info_name="info.plist"), "mbdb", True),
            "db-one": (dict(encrypted="1"), "db", True),
            "db-integer-one": (dict(encrypted=1), "db", True),
            "db-text-true": (dict(encrypted="true"), "db", False),
            "no-status": (dict(status=False), "db", None),
            "no-manifest-plist": (dict(manifest_plist=False), "db", None),
            "no-manifest": (dict(), None, None),
        }
        for name, (options, manifest, _) in rows.items():
            folder = Backup(os.path.join(root, name), INFO, **options)
            if manifest == "mbdb":
                WriteMbdb(os.path.join(folder, "Manifest.mbdb"), [])
            elif manifest == "db":
                WriteManifestDb(os.path.join(folder, "Manifest.db"), [])
        WritePlist(os.path.join(Backup(os.path.join(root, "array-root"), None), "Info.plist"), [1, 2])
        WriteMbdb(os.path.join(root, "array-root", "Manifest.mbdb"), [])
        os.symlink(os.path.join(root, "mbdb-true"), os.path.join(root, "mbdb-true", "loop"))
        code, listing = self.One("GetAllBackupsInfo", Path=root)
        self.assertEqual(code, 0)
        order = [n for n in os.listdir(root) if rows.get(n, (0, 0, None))[2] is not None]
        self.assertEqual([os.path.basename(b["Directory"]) for b in listing], order)
        for entry in listing:
            name = os.path.basename(entry["Directory"])
            size = TreeSize(os.path.join(root, name))
            self.assertEqual(entry, {"BackupDate": "2026/01/02 03:04:05", "DeviceName": "Sim iPhone é",
                                     "Directory": os.path.join(root, name), "Encrypt": rows[name][2],
                                     "OSVer": "10.3.3", "Size": float(size)})
            self.assertIsInstance(entry["Size"], float)
        os.makedirs(self.Path("empty"))
        self.assertEqual(self.Invoke({"Msg": "GetAllBackupsInfo", "Path": self.Path("empty")},
                                     {"Msg": "GetAllBackupsInfo", "Path": self.Path("nowhere")}),
                         [(0, []), (3004, "")])

    def test_summary(self):
        folder = Backup(self.Path("b"), dict(INFO, **{"Last Backup Date": "yesterday"}), encrypted=True)
        with open(os.path.join(folder, "big"), "wb") as f:
            f.truncate(1048576 - TreeSize(folder))
        code, summary = self.One("ParseBackupInfo", Path=folder + "/")
        self.assertEqual((code, summary), (0, {"BackupDate": "yesterday", "DeviceName": "Sim iPhone é",
                                                "Directory": folder + "/", "Encrypt": True, "OSVer": "10.3.3",
                                                "Platform": 2, "Size": 1048576.0}))
        bare = self.Path("bare")
        os.makedirs(bare)
        WritePlist(os.path.join(bare, "Info.Plist"), {"Last Backup Date": datetime.datetime(2001, 1, 1)},
                   fmt=plistlib.FMT_BINARY)
        array = self.Path("array")
        os.makedirs(array)
        WritePlist(os.path.join(array, "Info.plist"), ["Device Name"])
        self.assertEqual(self.Invoke({"Msg": "ParseBackupInfo", "Path": bare},
                                     {"Msg": "ParseBackupInfo", "Path": array},
                                     {"Msg": "ParseBackupInfo", "Path": self.Path("nowhere")}),
                         [(0, {"BackupDate": "2001/01/01 00:00:00", "DeviceName": "", "Directory": bare,
                               "Encrypt": False, "OSVer": "", "Platform": 2, "Size": float(TreeSize(bare))}),
                          (3004, ""), (3004, "")])

    def test_view_of_an_mbdb_backup(self):
        folder = Backup(self.Path("m"), INFO)
        sms = self.Stored(folder, "HomeDomain", "Library/SMS/sms.db", b"x" * 300)
        empty = self.Stored(folder, "MediaDomain", "Media/empty", b"")
        long_path = "d/" * 32767  # the longest field: 0xFFFF marks an absent one
        records = [
            Record("HomeDomain", "Library/SMS/sms.db", size=300, properties=[("a", "1"), ("a", "2")],
                   mtime=0xFFFFFFFF),
            Record("MediaDomain", "Media/empty"),
            Record("HomeDomain", "Library", mode=0o40755),
            Record("WirelessDomain", "Library/CallHistory/call_history.db", size=10),
            Record("AppDomain-com.AppDomain-x", None),
            Record("AppDomainGroup-group.com.y", "Library/z"),
            Record("AppDomainGroup-com.z", ""),
            Record("homedomain", "lower"),
            Record("OtherDomain", "x"),
            Record("RootDomain", long_path),
            Record("HomeDomain", "cut", size=5, cut=30),
        ]
        WriteMbdb(os.path.join(folder, "Manifest.mbdb"), records)
        WriteManifestDb(os.path.join(folder, "Manifest.db"), [("HomeDomain", "never", 1, None)])
        code, view = self.One("ParseBackupViewInfo", Path=folder)
        self.assertEqual(code, 0)
        stored = lambda d, r: os.path.join(folder, StoredName(d, r))
        self.assertEqual(view["Files"], [
            {"ModifyTime": "", "PhonePath": "/var/mobile/Library/SMS/sms.db", "RealPath": sms, "Size": 300,
             "Type": 1},
            {"ModifyTime": "", "PhonePath": "/var/mobile/Media/empty", "RealPath": empty, "Size": 0, "Type": 1},
            {"ModifyTime": "", "PhonePath": "/var/mobile/Library", "RealPath": "", "Size": -1, "Type": 2},
            {"ModifyTime": "", "PhonePath": "/var/wireless/Library/CallHistory/call_history.db",
             "RealPath": stored("WirelessDomain", "Library/CallHistory/call_history.db"), "Size": 0, "Type": 1},
            {"ModifyTime": "", "PhonePath": "/var/mobile/Applications/com.x/", "RealPath": "", "Size": -1,
             "Type": 2},
            {"ModifyTime": "", "PhonePath": "/var/mobile/Applications/com.y/Library/z", "RealPath": "",
             "Size": -1, "Type": 2},
            {"ModifyTime": "", "PhonePath": "/var/mobile/Applications/AppDomainGroup-com.z/", "RealPath": "",
             "Size": -1, "Type": 2},
            {"ModifyTime": "", "PhonePath": "/var/root/" + long_path, "RealPath": "", "Size": -1, "Type": 2},
            {"ModifyTime": "", "PhonePath": "/var/mobile/cut", "RealPath": "", "Size": -1, "Type": 2},
        ])
        self.assertEqual(view["Functions"], Functions("old"))

    def test_view_of_a_manifest_db_backup_and_the_notes_node(self):
        rows = [("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", 1, None), ("HomeDomain", "Library", 2, None),
                ("CameraRollDomain", "Media/DCIM/link", 4, None), ("HomeDomain", "nul", None, None),
                (None, None, 1, None)]
        for version, node in [("10.3.3", "old"), ("11.0", "new"), ("9.3.10", "new"), ("12.4.1.1", "new"),
                              ("x.1", "old")]:
            with self.subTest(version):
                folder = Backup(self.Path("d" + version), dict(INFO, **{"Product Version": version}))
                book = self.Stored(folder, *rows[0][:2], b"abc", nested=True)
                WriteManifestDb(os.path.join(folder, "Manifest.db"), rows)
                code, view = self.One("ParseBackupViewInfo", Path=folder)
                self.assertEqual(code, 0)
                self.assertEqual(view, {"Files": [
                    {"ModifyTime": "", "PhonePath": "/var/mobile/Library/AddressBook/AddressBook.sqlitedb",
                     "RealPath": book, "Size": 3, "Type": 1},
                    {"ModifyTime": "", "PhonePath": "/var/mobile/Library", "RealPath": "", "Size": -1, "Type": 2},
                    {"ModifyTime": "", "PhonePath": "/var/mobile/Media/DCIM/link", "RealPath": "", "Size": -1,
                     "Type": 4},
                    {"ModifyTime": "", "PhonePath": "/var/mobile/nul", "RealPath": "", "Size": -1, "Type": 0},
                ], "Functions": Functions(node)})

    def test_view_reads_by_content_and_changes_nothing(self):
        folder = Backup(self.Path("s"), INFO)
        WriteManifestDb(os.path.join(folder, "Manifest.mbdb"), [("HomeDomain", "a", 1, None)])
        before = sorted(os.listdir(folder))
        code, view = self.One("ParseBackupViewInfo", Path=folder)
        self.assertEqual((code, [f["PhonePath"] for f in view["Files"]]), (0, ["/var/mobile/a"]))
        self.assertEqual(sorted(os.listdir(folder)), before)
        bad = Backup(self.Path("bad"), INFO)
        with open(os.path.join(bad, "Manifest.db"), "wb") as f:
            f.write(b"not a database")
        self.assertEqual(self.Invoke({"Msg": "ParseBackupViewInfo", "Path": bad},
                                     {"Msg": "ParseBackupViewInfo", "Path": Backup(self.Path("none"), INFO)},
                                     {"Msg": "ParseBackupViewInfo", "Path": self.Path("nowhere")}),
                         [(3004, ""), (3004, ""), (3004, "")])
        self.assertEqual(sorted(os.listdir(self.Path("none"))), ["Info.plist", "Manifest.plist", "Status.plist"])

    def Answers(self, folder):
        """The summary, the view's code and the listing of the folder's parent."""
        summary, view, listing = self.Invoke({"Msg": "ParseBackupInfo", "Path": folder},
                                             {"Msg": "ParseBackupViewInfo", "Path": folder},
                                             {"Msg": "GetAllBackupsInfo", "Path": os.path.dirname(folder)})
        return summary, view[0], listing

    def test_fifos_in_place_of_the_property_lists_and_the_manifest_are_no_files(self):
        rows = {  # the FIFO: (summary code, view code, listed)
            "Info.plist": (3004, 3004, False),
            "Manifest.plist": (0, 0, False),
            "Manifest.db": (0, 3004, False),
            None: (0, 0, True),
        }
        for name, expected in rows.items():
            with self.subTest(name):
                folder = Backup(self.Path(str(name), "b"), INFO)
                WriteManifestDb(os.path.join(folder, "Manifest.db"), [])
                if name:
                    os.remove(os.path.join(folder, name))
                    os.mkfifo(os.path.join(folder, name))
                summary, view, listing = self.Answers(folder)
                self.assertEqual((summary[0], view, len(listing[1]) == 1), expected)

    def test_sizes_count_no_link(self):
        folder = Backup(self.Path("b"), INFO)
        WriteManifestDb(os.path.join(folder, "Manifest.db"), [])
        with open(os.path.join(folder, "data"), "wb") as f:
            f.write(b"d" * 1000)
        size = float(TreeSize(folder))
        os.makedirs(os.path.join(folder, "sub"))
        for name, target in (("root", "/"), ("up", ".."), ("sub/up", ".."), ("self", "."), ("data-link", "data"),
                             ("chain1", "chain2"), ("chain2", "sub"), ("sub/loop", "../chain1")):
            os.symlink(target, os.path.join(folder, name))
        summary, view, listing = self.Answers(folder)
        self.assertEqual((summary[0], summary[1]["Size"]), (0, size))
        self.assertEqual([entry["Size"] for entry in listing[1]], [size])

    def test_property_lists_beyond_the_bound_are_not_read(self):
        def Padded(value, size):
            """A binary list of the value whose offset table and trailer end a sparse file of the size."""
            data = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
            width = data[-26]
            count, top, table = struct.unpack(">QQQ", data[-24:])
            offsets = [int.from_bytes(data[table + i * width:table + (i + 1) * width], "big") for i in range(count)]
            tail = b"".join(o.to_bytes(4, "big") for o in offsets)
            at = size - len(tail) - 32
            tail += bytes(6) + bytes([4, data[-25]]) + struct.pack(">QQQ", count, top, at)
            return data[:table], at, tail

        for size, code in ((256 << 20, 0), ((256 << 20) + 1, 3004)):
            with self.subTest(size):
                folder = Backup(self.Path(str(size)), None)
                head, at, tail = Padded(INFO, size)
                with open(os.path.join(folder, "Info.plist"), "wb") as f:
                    f.write(head)
                    f.seek(at)
                    f.write(tail)
                self.assertEqual(os.path.getsize(os.path.join(folder, "Info.plist")), size)
                answer = self.One("ParseBackupInfo", Path=folder)
                self.assertEqual(answer[0], code)
                if code == 0:
                    self.assertEqual(answer[1]["DeviceName"], "Sim iPhone é")

    def test_extractions(self):
        marks = self.Path("Bookmarks.db")
        db = sqlite3.connect(marks)
        db.execute("create table bookmarks (id integer primary key, title text, url text)")
        db.executemany("insert into bookmarks (title, url) values (?,?)",
                       [("A", "http://a/"), (None, "http://b/"), ("C", None), ("D", "")])
        db.commit()
        memos = self.Path("Recordings.db")
        db = sqlite3.connect(memos)
        db.execute("create table ZRECORDING (Z_PK integer primary key, Z_ENT integer, Z_OPT integer, ZDATE real, "
                   "ZDURATION real, ZCUSTOMLABEL text, ZPATH text)")
        db.executemany("insert into ZRECORDING values (?,1,1,?,?,?,?)",
                       [(2, 100.0, 0.2506, "two", "/var/mobile/Media/Recordings/1.m4a"),
                        (9, 300.0, 1.0, "nine", "/var/mobile/Media/Recordings/9.m4a"),
                        (10, 200.0, 2.0, None, "/var/mobile/Media/Recordings/10.m4a")])
        db.commit()
        calls = self.Path("CallHistory.storedata")
        db = sqlite3.connect(calls)
        db.execute("create table ZCALLRECORD (Z_PK integer primary key, ZADDRESS text, ZDATE real, "
                   "ZDURATION real, ZCALLTYPE integer, ZANSWERED integer, ZORIGINATED integer)")
        db.commit()
        db.close()
        missing = self.Path("missing.db")
        answers = self.Invoke(
            {"Msg": "ParseBookmarkBackupInfo", "Path": marks},
            {"Msg": "ParseVoiceMemoBackupInfo", "Path": memos},
            {"Msg": "ParseCallHisBackupInfo", "ContactPath": "", "CallHisPath": calls},
            {"Msg": "ParseNoteBackupInfo", "Path": marks},
            {"Msg": "ParseVoiceMemoBackupInfo", "Path": missing},
            {"Msg": "ParseContactBackupInfo", "Path": missing},
            {"Msg": "ParseSMSBackupInfo", "ContactPath": "", "SMSPath": missing},
            {"Msg": "ParseBookmarkBackupInfo", "Path": marks + "x"},
        )
        bookmark = {"BookMark": 1, "ID": "", "ParentID": "", "Position": 1}
        self.assertEqual(answers[0], (0, [dict(bookmark, Title="A", WebSite="http://a/"),
                                          dict(bookmark, Title="", WebSite="http://b/")]))
        code, listed = answers[1]
        self.assertEqual((code, [(m["ID"], m["Duration"], m["Path"], m["ShowName"]) for m in listed]),
                         (0, [("10", 2000, "/Recordings/10.m4a", ""), ("2", 250, "/Recordings/1.m4a", "two"),
                              ("9", 1000, "/Recordings/9.m4a", "nine")]))
        self.assertEqual(answers[2:], [(0, ""), (0, ""), (0, []), (0, []), (0, []), (0, [])])
        self.assertFalse(os.path.exists(missing) or os.path.exists(marks + "x"))

    def test_message_and_call_reads_without_their_database_are_bad_requests(self):
        contacts = self.Path("AddressBook.sqlitedb")
        cases = [
            {"Msg": "ParseSMSBackupInfo", "ContactPath": contacts},
            {"Msg": "ParseSMSBackupInfo", "ContactPath": contacts, "SMSPath": ""},
            {"Msg": "ParseSMSBackupInfo", "Path": self.Path("sms.db")},
            {"Msg": "ParseCallHisBackupInfo", "ContactPath": contacts},
            {"Msg": "ParseCallHisBackupInfo", "Path": self.Path("CallHistory.storedata")},
        ]
        self.assertEqual(self.Invoke(*cases), [(2, "")] * len(cases))


if __name__ == "__main__":
    unittest.main()
