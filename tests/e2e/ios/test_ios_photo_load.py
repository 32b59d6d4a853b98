"""Loading the photo library of simulated iPhones from iOS 6 to 11: albums, members, asset fields, synced items,
virtual albums, the next import numbers, broken databases, the WAL log, the thumbnail configuration, the library UUID
list, the temporary copies, and the photo sizes of the device summary."""
import os
import plistlib
import re
import unittest

from photoscene import (FIXED_LIBRARY_ALBUM_UUID, GIB, LIBRARY_UUID, PhotoTestCase, asset_uuid, expected_load,
                        photodb, standard_library)

RELEASES = ["6.1.3", "7.1", "8.1", "8.3", "9.1", "9.3", "9.3.10", "10.0", "10.2", "10.3", "11.0"]
SCHEMA_CLASS = {6: "6X", 7: "7X"}
UUID_TEXT = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")


def standard_files(version, wal):
    files = standard_library(version).Files(wal=wal)
    files.update(photodb.thumbnail_files(format=3041))
    files.update(photodb.library_uuid_file(LIBRARY_UUID))
    return files


class PhotoLoadTest(PhotoTestCase):
    def test_every_release_loads_its_schema(self):
        phones = [(v, self.PhotoPhone(v, standard_files(v, wal=i % 2 == 0))) for i, v in enumerate(RELEASES)]
        for version, udid in phones:
            with self.subTest(version=version):
                probe, dump = self.Loaded(udid)
                major = photodb.version_number(version) // 100
                self.assertEqual(dump["schema"], SCHEMA_CLASS.get(major, "8X"))
                self.assertTrue(dump["loaded"])
                albums, items = expected_load(version)
                self.assertEqual({a["id"]: (a["kind"], a["name"], a["uuid"], a["members"]) for a in dump["albums"]},
                                 albums)
                self.assertEqual([a["id"] for a in dump["albums"]], sorted(albums))
                self.assertEqual([i["id"] for i in dump["items"]], sorted(items, reverse=True))
                for item in dump["items"]:
                    self.assertEqual(item, items[item["id"]])
                self.assertEqual(dump["synced"], {asset_uuid(3): 3})
                self.assertEqual((dump["maxAlbumID"], dump["maxAssetID"], dump["cameraAlbum"]), (10004, 11, 2))
                self.assertEqual((dump["libraryUUID"], dump["thumbnailFormat"]), (LIBRARY_UUID, 3041))
                by_id = {i["id"]: i for i in dump["items"]}
                self.assertEqual(by_id[3]["size"], 5 * GIB)
                probe.close()

    def test_summary_counts_the_photo_sizes(self):
        # (release of the phone, release whose library its files hold, PicSize): below iOS 6 no library is read.
        cases = [(v, v, sum(item["size"] for item in expected_load(v)[1].values())) for v in ("7.1", "10.3")]
        cases.append(("5.1", "6.1.3", 0))
        for version, library, size in cases:
            with self.subTest(version=version):
                udid = self.PhotoPhone(version, standard_files(library, wal=False))
                probe = self.Started(udid)
                self.assertEqual(probe("infojson", 1)["json"]["PicSize"], size)
                self.assertEqual(probe("infojson", 0)["json"]["PicSize"], 0)
                probe.close()

    def test_next_import_numbers(self):
        # (directory, file name): the greatest name per folder decides; rows come by folder name.
        assets = [("DCIM/100APPLE", "IMG_0456.JPG"), ("DCIM/101APPLE", "IMG_E0999.JPG"),
                  ("Sync/100SYNCD", "IMG_0042.JPG"), ("Sync/100SYNCD", "IMG_0003.JPG"),
                  ("Sync/101SYNCD", "IMG_0007.JPG"), ("Sync/99SYNCD", "IMG_0500.JPG"), ("Sync/ABC", "IMG_0999.JPG"),
                  ("Sync/9SYNC", "IMG_0800.JPG"), ("Sync/102SYNCD", "IMG")]
        # (version, SyncDirNumber, LastFileNumber, GetPhotoLastFileNumber)
        cases = [("6.1.3", 101, 500, 0), ("7.1", 101, 500, 0), ("10.3", 101, 500, 800)]
        for version, sync_dir, last, highest in cases:
            with self.subTest(version=version):
                lib = photodb.Library(version)
                for pk, (directory, name) in enumerate(assets, 1):
                    lib.Asset(pk, directory=directory, filename=name)
                udid = self.PhotoPhone(version, lib.Files())
                probe, dump = self.Loaded(udid)
                self.assertEqual((dump["syncDir"], dump["lastFile"], dump["lastFileNumber"]),
                                 (sync_dir, last, highest))
                probe.close()
        # A phone without synced folders keeps the start values.
        lib = photodb.Library("10.3")
        lib.Asset(1)
        probe, dump = self.Loaded(self.PhotoPhone("10.3", lib.Files()))
        self.assertEqual((dump["syncDir"], dump["lastFile"], dump["lastFileNumber"]), (100, 1, 1))

    def AssertFailedEmpty(self, probe, dump):
        self.assertFalse(dump["loaded"])
        self.assertEqual((dump["items"], dump["albums"], dump["synced"]), ([], [], {}))
        self.assertEqual((dump["maxAlbumID"], dump["maxAssetID"], dump["syncDir"], dump["lastFile"]), (1, 1, 100, 1))
        self.AssertTmp(probe, 0)

    def test_missing_or_unreadable_database_fails_empty(self):
        renamed = standard_library("10.1").Files()  # the 10.1 join table where 10.3 looks for Z_20ASSETS
        older = standard_library("9.3").Files()  # no camera column where 10.0 reads one
        cases = [("no database", "10.3", photodb.thumbnail_files(format=3041)),
                 ("renamed join table", "10.3", renamed),
                 ("schema of another release", "10.0", older),
                 ("garbage", "9.3", {"/PhotoData/Photos.sqlite": b"this is not a database" * 100}),
                 ("empty file", "7.1", {"/PhotoData/Photos.sqlite": b""})]
        for name, version, files in cases:
            with self.subTest(name):
                probe, dump = self.Loaded(self.PhotoPhone(version, files))
                self.AssertFailedEmpty(probe, dump)
                self.assertEqual(probe("photoparse"), {"photoparse": False})
                self.AssertTmp(probe, 0)
                probe.close()

    def test_the_log_is_read_when_copied(self):
        lib = standard_library("10.3")
        lib.Asset(20, saved=256, created=9000.0, late=True)
        lib.Album(30, 1550, "Late", members=[20, 1], late=True)
        for keep, present in ((True, True), (False, False)):
            with self.subTest(wal=keep):
                probe, dump = self.Loaded(self.PhotoPhone("10.3", lib.Files(wal=True, keep_wal=keep)))
                self.assertTrue(dump["loaded"])
                ids = [i["id"] for i in dump["items"]]
                self.assertEqual(20 in ids, present)
                self.assertEqual(30 in [a["id"] for a in dump["albums"]], present)
                self.assertEqual(asset_uuid(20) in dump["synced"], present)
                self.assertIn(1, ids)
                probe.close()

    def test_thumbnail_configuration(self):
        cases = [("missing", {}, 5003), ("3041", photodb.thumbnail_files(format=3041), 3041),
                 ("low 32 bits", photodb.thumbnail_files(format=(1 << 32) + 5005), 5005),
                 ("not a list", photodb.thumbnail_files(configuration=b"garbage"), 5003),
                 ("text value", photodb.thumbnail_files(configuration=plistlib.dumps(
                     {"PLThumbnailManagerThumbnailFormatKey": "3041"})), 5003)]
        for name, thumbs, expected in cases:
            with self.subTest(name):
                files = standard_library("9.3").Files()
                files.update(thumbs)
                probe, dump = self.Loaded(self.PhotoPhone("9.3", files))
                self.assertEqual(dump["thumbnailFormat"], expected)
                probe.close()

    def test_library_uuid_list(self):
        path = "/Photos/Sync/CurrentLibraryUUID.plist"
        cases = [("absent", {}, "", None),
                 ("text", photodb.library_uuid_file(LIBRARY_UUID), LIBRARY_UUID, "same"),
                 ("number", photodb.library_uuid_file({"libraryUUID": 42}), "", "same"),
                 ("empty", {path: b""}, "new", "new"),
                 ("damaged", {path: b"<?xml version=\"1.0\"?><plist><dict><key>x"}, "new", "new")]
        for name, uuid_files, expected, written in cases:
            with self.subTest(name):
                files = standard_library("10.3").Files()
                files.update(uuid_files)
                udid = self.PhotoPhone("10.3", files)
                phone_file = os.path.join(self.sim.Phone(udid).root, path.lstrip("/"))
                probe, dump = self.Loaded(udid)
                if expected == "new":
                    self.assertRegex(dump["libraryUUID"], UUID_TEXT)
                    with open(phone_file, "rb") as f:
                        self.assertEqual(plistlib.load(f), {"libraryUUID": dump["libraryUUID"]})
                else:
                    self.assertEqual(dump["libraryUUID"], expected)
                    if written is None:
                        self.assertFalse(os.path.exists(phone_file))
                        self.assertFalse(os.path.exists(os.path.dirname(phone_file)))
                    else:
                        with open(phone_file, "rb") as f:
                            self.assertEqual({path: f.read()}, uuid_files)
                probe.close()

    def test_no_temporary_copy_outlives_its_load(self):
        if not self.private_tmp:
            self.skipTest("no private temporary area")
        udid = self.PhotoPhone("10.3", standard_files("10.3", wal=True))
        probe = self.Started(udid)
        self.assertEqual(probe("photo"), {"photo": "8X", "loaded": True})
        first = probe.TmpEntries()
        self.assertEqual(len(first), 1)  # the open copy's folder, no list copies
        self.assertEqual(probe("photoparse"), {"photoparse": True})
        second = probe.TmpEntries()
        self.assertEqual(len(second), 1)
        self.assertNotEqual(first, second)
        self.assertEqual(probe("photoreset"), {"photoreset": True})
        self.AssertTmp(probe, 1)
        self.assertEqual(probe("disconnect"), {"disconnect": 0})  # the library goes with the connection
        self.AssertTmp(probe, 0)
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(probe("photo"), {"photo": "8X", "loaded": True})
        self.assertEqual(probe("release"), {"release": True})
        self.AssertTmp(probe, 0)


if __name__ == "__main__":
    unittest.main()
