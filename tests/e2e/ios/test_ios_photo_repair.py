"""The photo database repair against simulated iPhones: computer copies of the synced photos in the phone's private
repair folder, prepared rows added to a copy of the database and written back in place, and the failures that leave
the phone's files as they were."""
import os
import sqlite3
import stat
import time
import unittest

from photoscene import PhotoTestCase, asset_uuid, photodb


def repair_library(wal=True):
    lib = photodb.Library("10.3")
    sync = "PhotoData/Sync/100SYNCD"
    lib.Asset(1, saved=0, content=b"phone photo")
    lib.Asset(2, saved=256, directory=sync, filename="IMG_0001.JPG", content=b"first synced" * 100)
    lib.Asset(3, saved=256, directory=sync, filename="IMG_0002.HEIC", content=b"second synced")
    lib.Asset(4, saved=256, directory=sync, filename="IMG_0003.JPG")  # its file is missing on the phone
    lib.Asset(5, saved=256, directory=sync, filename="../../x")
    lib.Asset(7, saved=0, late=True)  # only in the log
    lib.Album(6, 1552, "", members=[2, 3, 4, 5])
    return lib


class PhotoRepairTest(PhotoTestCase):
    def Phone(self, lib=None, wal=True, keep_wal=True):
        files = (lib or repair_library()).Files(wal=wal, keep_wal=keep_wal)
        udid = self.PhotoPhone("10.3", files)
        workdir = self.WorkDir()
        probe, dump = self.Loaded(udid, workdir)
        self.assertTrue(dump["loaded"])
        folder = os.path.join(os.path.dirname(workdir), "temp", udid)
        return probe, self.sim.Phone(udid).root, folder

    def PhoneFile(self, root, path):
        with open(os.path.join(root, path.lstrip("/")), "rb") as f:
            return f.read()

    def test_synced_photos_are_copied_once_into_the_private_folder(self):
        probe, root, folder = self.Phone()
        answer = probe("photorepaircopy")
        self.assertTrue(answer["photorepaircopy"])
        self.assertEqual(set(answer["repair"]), {asset_uuid(2), asset_uuid(3)})  # 4 failed, 5 names no phone file
        for pk, ext in ((2, ".JPG"), (3, ".HEIC")):
            held = answer["repair"][asset_uuid(pk)]
            self.assertEqual(held["local"], os.path.join(folder, asset_uuid(pk) + ext))
            with open(held["local"], "rb") as f:
                self.assertEqual(f.read(), self.PhoneFile(root, held["path"]))
        items = {i["id"]: i for i in probe("photodump")["items"]}
        self.assertEqual((items[4]["localCopy"], items[5]["localCopy"]), ("", ""))
        self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(folder)).st_mode), 0o700)
        self.assertEqual(sorted(os.listdir(folder)),
                         sorted(["Photos.sqlite", asset_uuid(2) + ".JPG", asset_uuid(3) + ".HEIC"]))
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(os.path.dirname(folder)), "x")))
        # A second call copies nothing again.
        mtimes = {n: os.stat(os.path.join(folder, n)).st_mtime_ns for n in os.listdir(folder) if "-" in n}
        time.sleep(0.01)
        self.assertEqual(probe("photorepaircopy")["repair"], answer["repair"])
        self.assertEqual({n: os.stat(os.path.join(folder, n)).st_mtime_ns for n in mtimes}, mtimes)
        self.assertEqual(probe("photopid", asset_uuid(2)),
                         {"local": answer["repair"][asset_uuid(2)]["local"],
                          "device": "/PhotoData/Sync/100SYNCD/IMG_0001.JPG"})
        self.assertEqual(probe("photopid", asset_uuid(1)), {"local": "unchanged", "device": "unchanged"})

    def test_no_database_no_copies(self):
        lib = repair_library()
        udid = self.PhotoPhone("10.3", {"/PhotoData/Sync/100SYNCD/IMG_0001.JPG": b"x"})
        probe, dump = self.Loaded(udid)
        answer = probe("photorepaircopy")
        self.assertEqual(answer, {"photorepaircopy": False, "repair": {}})

    def test_prepared_rows_are_written_back_in_place(self):
        probe, root, folder = self.Phone()
        self.assertEqual(len(probe("photorepaircopy")["repair"]), 2)
        new = "ABCDEF01-2345-4678-9ABC-DEF012345678"
        probe("photorow", asset_uuid(2), "both", "IMG_0777.JPG")
        probe("photorow", new, "attrs", "IMG_0778.JPG")
        self.assertEqual(probe("photorepair", ",".join([asset_uuid(2), new])), {"repair": {}})
        self.assertFalse(os.path.exists(os.path.join(root, "PhotoData", "Photos.sqlite-wal")))
        self.assertFalse(os.path.exists(os.path.join(root, "PhotoData", "Photos.sqlite-shm")))
        self.assertEqual([n for n in os.listdir(os.path.join(root, "PhotoData")) if "upload" in n], [])
        db = sqlite3.connect(os.path.join(root, "PhotoData", "Photos.sqlite"))
        self.addCleanup(db.close)
        self.assertEqual(db.execute("pragma integrity_check").fetchone(), ("ok",))
        self.assertEqual(db.execute("select ZFILENAME, ZTHUMBNAILINDEX, ZUUID, ZSAVEDASSETTYPE from ZGENERICASSET "
                                    "where ZFILENAME = 'IMG_0777.JPG'").fetchall(),
                         [("IMG_0777.JPG", 42, asset_uuid(2), 256)])
        self.assertEqual(db.execute("select ZORIGINALFILENAME, ZORIGINALHASH, Z23_ASSET from "
                                    "ZADDITIONALASSETATTRIBUTES where ZORIGINALFILESIZE = 1234 order by Z_PK").fetchall(),
                         [("IMG_0777.JPG", b"\x01\x02\x03", 27), ("IMG_0778.JPG", b"\x01\x02\x03", 27)])
        self.assertEqual(db.execute("select count(*) from ZGENERICASSET").fetchone(), (7,))  # the log's row kept
        self.assertEqual(self.PhoneFile(root, "/PhotoData/Sync/100SYNCD/IMG_0001.JPG"), b"first synced" * 100)
        self.assertFalse(os.path.exists(os.path.join(folder, "Photos.sqlite0")))

    def test_failures_leave_the_phone_files_as_they_were(self):
        def Trigger(lib):
            lib.sql.append("CREATE TRIGGER t AFTER INSERT ON ZGENERICASSET BEGIN DELETE FROM ZGENERICALBUM; END")
            return lib
        cases = [("upload fails", repair_library(), True, True),
                 ("triggers", Trigger(repair_library()), True, True),
                 ("no log on the phone", repair_library(), True, False)]
        for name, lib, wal, keep_wal in cases:
            with self.subTest(name):
                probe, root, folder = self.Phone(lib, wal, keep_wal)
                repair = probe("photorepaircopy")["repair"]
                if name == "upload fails":
                    os.remove(repair[asset_uuid(3)]["local"])
                probe("photorow", asset_uuid(2), "both", "IMG_0777.JPG")
                before = {n: self.PhoneFile(root, "/PhotoData/" + n) for n in os.listdir(os.path.join(root, "PhotoData"))
                          if n.startswith("Photos")}
                started = time.monotonic()
                probe("photorepair", ",".join([asset_uuid(2), asset_uuid(3)]))
                if name == "no log on the phone":
                    self.assertGreaterEqual(time.monotonic() - started, 9.5)
                after = {n: self.PhoneFile(root, "/PhotoData/" + n) for n in os.listdir(os.path.join(root, "PhotoData"))
                         if n.startswith("Photos")}
                self.assertEqual(after, before)
                self.assertEqual(self.PhoneFile(root, "/PhotoData/Sync/100SYNCD/IMG_0001.JPG"), b"first synced" * 100)
                probe.close()

    def test_copy_back_without_known_assets_writes_nothing(self):
        probe, root, folder = self.Phone()
        probe("photorepaircopy")
        before = self.PhoneFile(root, "/PhotoData/Photos.sqlite")
        self.assertEqual(probe("photocopyback", asset_uuid(1)), {"repair": {}})
        self.assertEqual(self.PhoneFile(root, "/PhotoData/Photos.sqlite"), before)
        self.assertTrue(os.path.exists(os.path.join(root, "PhotoData", "Photos.sqlite-wal")))


if __name__ == "__main__":
    unittest.main()
