"""The phone's iTunes database through the device probe: the blank one placed and read, a written one listed,
imported files saved signed and sent with their media, a failed upload keeping the phone's database."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from iosprobe import DeviceTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "itdb"))
import itdb_ref  # noqa: E402
import make_import_media  # noqa: E402

MEDIADB = os.environ.get("MEDIADB", "")
RESOURCES = os.environ.get("TAVRO_BUNDLE_RESOURCES", "")
DB = "/iTunes_Control/iTunes/iTunesCDB"
KEY = "00112233445566778899aabbccddeeff"
UDIDS = ["0a1b2c3d4e5f60718293a4b5c6d7e8f901234567", "00008030-001A35E01E68802E"]


class MediaDbTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.media = make_import_media.make(os.path.join(tempfile.gettempdir(), "itdb-e2e-media"))
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            self.blank = f.read()

    def Started(self, udid, files=None, flags=None):
        phone = self.AddPhone(udid, files=files or {"/iTunes_Control/iTunes/": None},
                              flags=dict({"Paired": True, "DatabaseSigningKey": KEY}, **(flags or {})))
        probe = self.Probe(udid)
        self.assertEqual(probe("connect"), {"connect": 0})
        self.MonitorInit(probe, udid, {"DatabaseSigningKey": KEY})
        return phone, probe

    @staticmethod
    def PhoneFile(phone, path):
        with open(os.path.join(phone.root, path.lstrip("/")), "rb") as f:
            return f.read()

    def WrittenDatabase(self, table):
        """A database file: the blank one's header around the body mediadb makes from the table."""
        folder = tempfile.mkdtemp(dir=self.tmp)
        with open(os.path.join(folder, "table.json"), "w") as f:
            json.dump(table, f)
        subprocess.run([MEDIADB, "make", os.path.join(folder, "table.json"), os.path.join(folder, "body")], check=True)
        database = itdb_ref.parse_file(self.blank)
        with open(os.path.join(folder, "body"), "rb") as f:
            database.sets = itdb_ref.parse_body(f.read())
        return itdb_ref.write_file(database)

    def test_phone_without_a_database_gets_the_blank_one(self):
        phone, probe = self.Started(UDIDS[0])
        os.remove(os.path.join(phone.root, DB.lstrip("/")))  # placed at connect; gone again
        self.assertEqual({"parsed": False}, probe("mediadb", "list"))
        self.assertEqual(self.blank, self.PhoneFile(phone, DB))
        listed = probe("mediadb", "list")
        self.assertTrue(listed["parsed"])
        self.assertEqual([], listed["list"]["tracks"])
        self.assertEqual([("Library", 1, 2), ("Library", 1, 3)],
                         [(p["Name"], p["IsMaster"], p["Set"]) for p in listed["list"]["playlists"]])

    def test_written_database_lists_its_tracks(self):
        table = {"tracks": [{"TrackID": 2500, "Title": "First", "Artist": "Ann"}, {"TrackID": 2501, "Title": "Second"}],
                 "playlists": [{"Name": "Library", "IsMaster": 1, "Tracks": [2500, 2501]}],
                 "albums": [], "artists": [{"Name": "Ann"}]}
        phone, probe = self.Started(UDIDS[0], files={DB: self.WrittenDatabase(table)})
        listed = probe("mediadb", "list")["list"]
        self.assertEqual([(2500, "First"), (2501, "Second")], [(t["TrackID"], t["Title"]) for t in listed["tracks"]])
        self.assertEqual([2500, 2501], listed["playlists"][0]["Entries"])
        self.assertEqual(["Ann"], listed["artists"])

    def test_imported_files_reach_the_phone_signed(self):
        imports = [("tagged.mp3", 8, "Tagged"), ("clip.MOV", 4, "Clip"), ("wide.mp4", 0x800, "wide")]
        for udid in UDIDS:
            with self.subTest(udid):
                phone, probe = self.Started(udid)
                for name, media_type, title in imports:
                    answer = probe("mediadb", "import", os.path.join(self.media, name), media_type, -1)
                    self.assertEqual((True, True, True, 0, 0), (answer["parsed"], answer["imported"], answer["saved"],
                                                                answer["media"], answer["database"]), answer)
                    self.assertEqual(title, answer["track"]["Title"])
                    with open(os.path.join(self.media, name), "rb") as f:
                        self.assertEqual(f.read(), self.PhoneFile(phone, answer["track"]["Location"].replace(":", "/")))
                # The blank database placed at connect is unsigned; every saved one is signed for this phone.
                verdicts = [v["Verdict"] for v in phone.Requests("itunescdb")]
                self.assertEqual(["unsigned"] + ["signed"] * len(imports), verdicts)
                database = itdb_ref.parse_file(self.PhoneFile(phone, DB))
                table = itdb_ref.table(database.sets)
                ids = {t["Title"]: t["TrackID"] for t in table["tracks"]}
                self.assertEqual({"Tagged", "Clip", "wide"}, set(ids))
                for playlist in table["playlists"]:
                    if playlist["IsMaster"]:
                        self.assertEqual(sorted(ids.values()), sorted(e[0] for e in playlist["Entries"]))
                self.assertIn(("Blue", "Ann"), [(a.get("Name", ""), a.get("Artist", "")) for a in table["albums"]])
                self.assertEqual({"Ann", "Unknow"}, {a["Name"] for a in table["artists"]})
                renames = [r for r in phone.Requests("com.apple.afc") if r["Op"] == "rename"]
                self.assertEqual([(DB + ".orlinde-new", DB)] * (1 + len(imports)), [(r["From"], r["To"]) for r in renames])

    def test_failed_upload_keeps_the_phone_database(self):
        phone, probe = self.Started(UDIDS[0], files={DB: self.blank}, flags={"AFCFailWrite": {DB + ".orlinde-new": 18}})
        before = self.PhoneFile(phone, DB)
        answer = probe("mediadb", "import", os.path.join(self.media, "tagged.mp3"), 8, -1)
        self.assertTrue(answer["saved"])
        self.assertEqual(0, answer["media"])
        self.assertNotEqual(0, answer["database"])
        self.assertEqual(before, self.PhoneFile(phone, DB))
        self.assertFalse(os.path.exists(os.path.join(phone.root, DB.lstrip("/") + ".orlinde-new")))
        self.assertEqual([], phone.Requests("itunescdb"))


if __name__ == "__main__":
    unittest.main()
