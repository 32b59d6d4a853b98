"""Voice memos through the device probe: the store read by iOS version, recordings added and deleted and written
back (read with sqlite3), failures that leave store and files as they were, and paths from the store that name
files outside the recordings folder."""
import os
import unittest

import catalogscene as scene


class VoiceMemoTest(scene.CatalogueTestCase):
    MEDIA = ["first.m4a", "second.m4a", "memo", "noise.mp3"]

    def Started(self, version, files, flags=None, n=0):
        return self.Connected(files, flags, {"ProductVersion": version}, n)

    @staticmethod
    def Recordings(phone):
        """Every file below /Recordings/ with its bytes."""
        folder = os.path.join(phone.root, "Recordings")
        tree = {}
        for base, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(base, name)
                with open(path, "rb") as f:
                    tree[os.path.relpath(path, folder)] = f.read()
        return tree

    def Phone(self, recordings, z_max=41, modern=True, wal=False, extra_sql=""):
        files = scene.store(recordings, z_max, modern=modern, wal=wal, extra_sql=extra_sql)
        for row in recordings:
            if row["ZPATH"].startswith(scene.MEDIA_ROOT + "/Recordings/") and row["ZCUSTOMLABEL"] != "gone":
                files[row["ZPATH"][len(scene.MEDIA_ROOT):]] = b"audio %d" % row["Z_PK"]
        return files

    def test_store_read_and_written_by_version(self):
        rows = [scene.recording(9, "Nine", date=600.0, duration=12.5), scene.recording(10, None, date=700.0),
                scene.recording(7, "gone", date=500.0)]
        first, second = (self.Media(n) for n in ("first.m4a", "second.m4a"))
        for n, (version, modern, wal) in enumerate((("8.0", True, True), ("7.1", False, False), ("10.3.1", True, False))):
            with self.subTest(version):
                phone, probe = self.Started(version, self.Phone(rows, modern=modern, wal=wal), n=n)
                listed = probe("voicememo", "list")
                self.assertTrue(listed["parsed"])
                memos = listed["memos"]
                self.assertEqual(["10", "7", "9"], [m["ID"] for m in memos])  # in text order of the key
                nine = memos[2]
                self.assertEqual(("Nine", "/Recordings/9.m4a", 12500.0, 600.0, len(b"audio 9")), (
                    nine["ShowName"], nine["Path"], nine["Duration"], nine["Date"], nine["Size"]))
                self.assertEqual(("", 0), (memos[0]["ShowName"], memos[1]["Size"]))  # NULL label; file missing

                answer = probe("voicememo", "sync", 0, "add", first, "add", second, "delete", 9)
                self.assertTrue(answer["synced"], answer)
                self.assertEqual(["42", "43"], [a["ID"] for a in answer["added"]])
                self.assertEqual([True], answer["deleted"])
                tree = self.Recordings(phone)
                with open(first, "rb") as f:
                    self.assertEqual(f.read(), tree["42.m4a"])
                self.assertIn("43.m4a", tree)
                self.assertNotIn("9.m4a", tree)
                self.assertNotIn("Recordings.db-wal", tree)
                self.assertNotIn("Recordings.db-shm", tree)
                got = scene.read_store(phone.root, "SELECT Z_PK, Z_ENT, Z_OPT, ZLABELPRESET, ZDURATION, ZCUSTOMLABEL,"
                                                   " ZPATH FROM ZRECORDING ORDER BY Z_PK")
                duration = answer["added"][0]["Duration"] / 1000.0
                entity, change = (3, 3) if modern else (1, 3)
                self.assertEqual([(7, 1, 1, None, 3.0, "gone", scene.MEDIA_ROOT + "/Recordings/7.m4a"),
                                  (10, 1, 1, None, 3.0, None, scene.MEDIA_ROOT + "/Recordings/10.m4a"),
                                  (42, entity, change, 7, duration, "first", scene.MEDIA_ROOT + "/Recordings/42.m4a"),
                                  (43, entity, change, 7, duration, "second", scene.MEDIA_ROOT + "/Recordings/43.m4a")],
                                 got)
                self.assertEqual([(43,)], scene.read_store(phone.root, "SELECT Z_MAX FROM Z_PRIMARYKEY WHERE"
                                                                        " Z_NAME = 'Recording'"))
                if modern:
                    self.assertEqual([(42, 42), (43, 43)], scene.read_store(
                        phone.root, "SELECT ZRECORDINGID, Z_PK FROM ZRECORDING WHERE Z_PK > 41"))
                    self.assertEqual([(42, 2, 1, 42, 10, 0), (43, 2, 1, 43, 10, 0)], scene.read_store(
                        phone.root, "SELECT * FROM ZENTITYREVISION ORDER BY Z_PK"))
                    self.assertEqual([("43",)], scene.read_store(
                        phone.root, "SELECT ZVALUE FROM ZDATABASEPROPERTY WHERE ZKEY = 'NextRecordingID'"))
                self.assertEqual(["10", "42", "43", "7"], [m["ID"] for m in probe("voicememo", "list")["memos"]])

    def test_file_without_extension_and_unreadable_media(self):
        phone, probe = self.Started("9.3.5", self.Phone([], z_max=41))
        answer = probe("voicememo", "sync", 0, "add", self.Media("memo"), "add",
                       self.Media("noise.mp3"), "add", self.Media("first.m4a"))
        self.assertTrue(answer["synced"], answer)
        self.assertEqual(("42", "memo", scene.MEDIA_ROOT + "/Recordings/42."), tuple(
            answer["added"][0][k] for k in ("ID", "ShowName", "Path")))
        self.assertFalse(answer["added"][1])  # no media: no key taken
        self.assertEqual("43", answer["added"][2]["ID"])
        self.assertEqual({"42.", "43.m4a", "Recordings.db"}, set(self.Recordings(phone)))

    def test_old_phones_refuse_changes(self):
        rows = [scene.recording(3, "Three")]
        phone, probe = self.Started("5.1", self.Phone(rows, z_max=3, modern=False))
        before = self.Recordings(phone)
        answer = probe("voicememo", "sync", 0, "add", self.Media("first.m4a"), "delete", 3)
        self.assertEqual(([False], [False], True), (answer["added"], answer["deleted"], answer["synced"]))
        self.assertEqual(set(before), set(self.Recordings(phone)))
        self.assertEqual([(3, "Three")], scene.read_store(phone.root, "SELECT Z_PK, ZCUSTOMLABEL FROM ZRECORDING"))

    def test_failures_leave_store_and_files(self):
        rows = [scene.recording(9, "Nine"), scene.recording(10, "Ten")]
        refuse = "CREATE TRIGGER refuse BEFORE INSERT ON ZRECORDING BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        cases = [
            ("insert", {}, refuse, 0),
            ("store upload", {"AFCFailWrite": {scene.STORE + ".orlinde-new": 18}}, "", 0),
            ("rename", {"AFCFailRename": {scene.STORE: 10}}, "", 0),
            ("cancelled audio", {}, "", 1),
        ]
        for n, (name, flags, sql, cancel) in enumerate(cases):
            with self.subTest(name):
                phone, probe = self.Started("8.4", self.Phone(rows, wal=True, extra_sql=sql), flags, n=n)
                before = self.Recordings(phone)
                answer = probe("voicememo", "sync", cancel, "add", self.Media("first.m4a"), "delete", 9)
                self.assertEqual((True, "42", [True], False), (answer["parsed"], answer["added"][0]["ID"],
                                                               answer["deleted"], answer["synced"]), answer)
                self.assertEqual(before, self.Recordings(phone))

    def test_crafted_paths_delete_nothing_outside_the_folder(self):
        rows = [scene.recording(1, "Up", path=scene.MEDIA_ROOT + "/Recordings/../DCIM/a.jpg"),
                scene.recording(2, "Elsewhere", path=scene.MEDIA_ROOT + "/DCIM/b.jpg"),
                scene.recording(3, "Folder", path=scene.MEDIA_ROOT + "/Recordings/"),
                scene.recording(4, "Fine")]
        files = self.Phone(rows, z_max=4)
        files.update({"/DCIM/a.jpg": b"a", "/DCIM/b.jpg": b"b"})
        phone, probe = self.Started("8.0", files)
        answer = probe("voicememo", "sync", 0, "delete", 1, "delete", 2, "delete", 3, "delete", 4)
        self.assertEqual([False, False, False, True], answer["deleted"])
        self.assertTrue(answer["synced"])
        self.assertTrue(os.path.exists(os.path.join(phone.root, "DCIM", "a.jpg")))
        self.assertTrue(os.path.exists(os.path.join(phone.root, "DCIM", "b.jpg")))
        self.assertEqual([(1,), (2,), (3,)], scene.read_store(phone.root, "SELECT Z_PK FROM ZRECORDING ORDER BY Z_PK"))
        self.assertEqual({"Recordings.db"}, set(self.Recordings(phone)))

    def test_no_store_touches_nothing(self):
        phone, probe = self.Started("8.0", {"/Recordings/1.m4a": b"x"})
        answer = probe("voicememo", "sync", 0, "add", self.Media("first.m4a"))
        self.assertEqual((False, False), (answer["parsed"], answer["synced"]))
        self.assertEqual({"1.m4a": b"x"}, self.Recordings(phone))


if __name__ == "__main__":
    unittest.main()
