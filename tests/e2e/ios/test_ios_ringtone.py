"""Ringtones through the device probe: the phone's list read (XML and binary, odd entries), ringtones added and
deleted and the list rewritten (read back with plistlib), lists that are malformed or could not be read, and list
keys that name files outside the ringtone folder."""
import os
import plistlib
import unittest

import catalogscene as scene

ENTRIES = {
    "A1B2.m4r": {"Name": "Alpha", "GUID": "00ab12cd34ef5678", "PID": 5, "Total Time": 3000, "Extra": "x"},
    "C3D4.m4r": {"GUID": "ABC", "Total Time": 2.5},  # no id, a real time, no name, no file
    "E5F6.m4r": {"Name": "No id either", "Total Time": 1000},
    "../../Books/x.m4r": {"Name": "Escape", "PID": 6},
    "Z.m4r": "not a dictionary",
}


class RingtoneTest(scene.CatalogueTestCase):
    MEDIA = ["ring.m4r"]

    def setUp(self):
        super().setUp()
        self.ring = self.Media("ring.m4r")

    def Started(self, files, flags=None, n=0):
        return self.Connected(dict({"/iTunes_Control/iTunes/": None, scene.RINGTONE_FOLDER: None}, **files), flags, n=n)

    @staticmethod
    def List(phone):
        data = scene.read_plist(phone.root, scene.RINGTONES)
        return data.startswith(b"<?xml"), plistlib.loads(data)

    def test_phone_without_a_list(self):
        phone, probe = self.Started({})
        self.assertEqual({"parsed": True, "ringtones": []}, probe("ringtone", "parse"))
        added = probe("ringtone", "add", self.ring)["ringtone"]
        self.assertTrue(added["Location"].startswith(scene.RINGTONE_FOLDER), added)
        self.assertTrue(probe("ringtone", "sync", 0)["synced"])
        xml, listed = self.List(phone)
        name = os.path.basename(added["Location"])
        self.assertTrue(xml)
        self.assertEqual({"Ringtones": {name: {"Name": added["Title"], "GUID": "%016X" % (added["ItemPID"] % 2 ** 64),
                                               "PID": added["SyncID"], "Total Time": added["Duration"],
                                               "Protected Content": 0}}}, listed)
        with open(self.ring, "rb") as f:
            self.assertEqual(f.read(), scene.read_plist(phone.root, added["Location"]))

    def test_malformed_lists(self):
        for n, body in enumerate([plistlib.dumps({"Ringtones": [1, 2]}), plistlib.dumps(["Ringtones"]), b"junk"]):
            with self.subTest(body[:60]):
                phone, probe = self.Started({scene.RINGTONES: body}, n=n)
                self.assertEqual({"parsed": False, "ringtones": []}, probe("ringtone", "parse"))

    def test_entries_read_and_written_back(self):
        for n, binary in enumerate((False, True)):
            with self.subTest(binary=binary):
                phone, probe = self.Started({scene.RINGTONES: scene.ringtone_list(ENTRIES, binary),
                                             scene.RINGTONE_FOLDER + "A1B2.m4r": b"12345",
                                             scene.RINGTONE_FOLDER + "E5F6.m4r": b"1"}, n=n)
                answer = probe("ringtone", "parse")
                self.assertTrue(answer["parsed"])
                found = {os.path.basename(r["Location"]): r for r in answer["ringtones"]}
                self.assertEqual({"A1B2.m4r", "C3D4.m4r", "E5F6.m4r", "x.m4r"}, set(found))
                alpha = found["A1B2.m4r"]
                self.assertEqual(("iTunes_Control/Ringtones/A1B2.m4r", "Alpha", 5, 0x00AB12CD34EF5678, 3000, 5),
                                 (alpha["Location"], alpha["Title"], alpha["SyncID"], alpha["ItemPID"],
                                  alpha["Duration"], alpha["Size"]))
                odd = found["C3D4.m4r"]
                self.assertEqual(("", 0, 0, 0xABC), (odd["Title"], odd["Duration"], odd["Size"], odd["ItemPID"]))
                # Entries without an id each get their own.
                self.assertNotIn(odd["SyncID"], (0, found["E5F6.m4r"]["SyncID"]))
                self.assertEqual(0, found["x.m4r"]["Size"])
                self.assertFalse(probe("ringtone", "delete", 6)["deleted"])  # its key leaves the folder

                self.assertTrue(probe("ringtone", "sync", 0)["synced"])
                xml, listed = self.List(phone)
                self.assertTrue(xml)
                entries = listed["Ringtones"]
                self.assertEqual(set(ENTRIES) - {"Z.m4r"}, set(entries))
                self.assertEqual({"Name": "Alpha", "GUID": "00AB12CD34EF5678", "PID": 5, "Total Time": 3000,
                                  "Protected Content": 0}, entries["A1B2.m4r"])
                self.assertEqual(("0000000000000ABC", "", 0), (entries["C3D4.m4r"]["GUID"], entries["C3D4.m4r"]["Name"],
                                                               entries["C3D4.m4r"]["Total Time"]))
                self.assertEqual(odd["SyncID"], entries["C3D4.m4r"]["PID"])
                self.assertEqual("Escape", entries["../../Books/x.m4r"]["Name"])
                # Read again, every entry keeps its id.
                again = {os.path.basename(r["Location"]): r["SyncID"] for r in probe("ringtone", "parse")["ringtones"]}
                self.assertEqual({k: r["SyncID"] for k, r in found.items()}, again)

    def test_added_and_deleted(self):
        phone, probe = self.Started({scene.RINGTONES: scene.ringtone_list(ENTRIES),
                                     scene.RINGTONE_FOLDER + "A1B2.m4r": b"12345", "/Books/x.m4r": b"keep"})
        probe("ringtone", "parse")
        added = probe("ringtone", "add", self.ring)["ringtone"]
        dropped = probe("ringtone", "add", self.ring)["ringtone"]
        self.assertEqual([True, True], [probe("ringtone", "delete", i)["deleted"] for i in (5, dropped["SyncID"])])
        self.assertFalse(probe("ringtone", "delete", 12345)["deleted"])
        answer = probe("ringtone", "sync", 0)
        self.assertTrue(answer["synced"])
        self.assertEqual(0, sum(r["Operator"] for r in answer["ringtones"]))
        names = set(os.listdir(os.path.join(phone.root, scene.RINGTONE_FOLDER.strip("/"))))
        self.assertEqual({os.path.basename(added["Location"])}, names)  # A1B2 removed, the dropped one never copied
        entries = self.List(phone)[1]["Ringtones"]
        self.assertEqual({"C3D4.m4r", "E5F6.m4r", "../../Books/x.m4r", os.path.basename(added["Location"])},
                         set(entries))
        self.assertTrue(os.path.exists(os.path.join(phone.root, "Books", "x.m4r")))

        for ringtone in probe("ringtone", "list")["ringtones"]:
            probe("ringtone", "delete", ringtone["SyncID"])
        self.assertTrue(probe("ringtone", "sync", 0)["synced"])
        self.assertEqual({"../../Books/x.m4r"}, set(self.List(phone)[1]["Ringtones"]))

        phone2, probe2 = self.Started({scene.RINGTONES: plistlib.dumps({"Ringtones": {"Q.m4r": {"PID": 1}}}),
                                       scene.RINGTONE_FOLDER + "Q.m4r": b"q"}, n=1)
        probe2("ringtone", "parse")
        probe2("ringtone", "delete", 1)
        self.assertTrue(probe2("ringtone", "sync", 0)["synced"])
        self.assertEqual({"Ringtones": {}}, self.List(phone2)[1])

    def test_failures_leave_the_list(self):
        listed = scene.ringtone_list({"A1B2.m4r": {"Name": "Alpha", "PID": 5}})
        files = {scene.RINGTONES: listed, scene.RINGTONE_FOLDER + "A1B2.m4r": b"12345"}
        cases = [("unreadable list", {"AFCFailInfo": {scene.RINGTONES: 10}}),
                 ("list not replaced", {"AFCFailRename": {scene.RINGTONES: 10}})]
        for n, (name, flags) in enumerate(cases):
            with self.subTest(name):
                phone, probe = self.Started(files, flags, n=n)
                probe("ringtone", "parse")
                probe("ringtone", "add", self.ring)
                probe("ringtone", "delete", 5)
                self.assertFalse(probe("ringtone", "sync", 0)["synced"])
                self.assertEqual(listed, scene.read_plist(phone.root, scene.RINGTONES))
                self.assertEqual(["A1B2.m4r"], os.listdir(os.path.join(phone.root, scene.RINGTONE_FOLDER.strip("/"))))

    def test_copy_that_did_not_finish_is_left_out(self):
        # A short list fits below the disk-full mark; the ringtone does not.
        for n, (name, flags, cancel) in enumerate([("cancelled", {}, 1), ("disk full", {"AFCDiskFullAfter": 2000}, 0)]):
            with self.subTest(name):
                phone, probe = self.Started({scene.RINGTONES: scene.ringtone_list({"A1B2.m4r": {"PID": 5}}),
                                             scene.RINGTONE_FOLDER + "A1B2.m4r": b"12345"}, flags, n=n)
                probe("ringtone", "parse")
                probe("ringtone", "add", self.ring)
                answer = probe("ringtone", "sync", cancel)
                self.assertFalse(answer["synced"])
                self.assertEqual([5], [r["SyncID"] for r in answer["ringtones"]])
                self.assertEqual({"A1B2.m4r"}, set(self.List(phone)[1]["Ringtones"]))
                self.assertEqual(["A1B2.m4r"], os.listdir(os.path.join(phone.root, scene.RINGTONE_FOLDER.strip("/"))))


if __name__ == "__main__":
    unittest.main()
