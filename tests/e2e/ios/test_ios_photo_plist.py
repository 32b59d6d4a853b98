"""The photo-sync property list of simulated iPhones' photo libraries after scripted edits, read back by plistlib:
root keys, the order of the updates, which photos and albums are listed, video marks, dates, coordinates, the
library album, the gathered added photos, and the failures that leave no file."""
import math
import os
import plistlib
import unittest

from photoscene import FIXED_LIBRARY_ALBUM_UUID, LIBRARY_UUID, PhotoTestCase, album_uuid, asset_uuid, photodb

# Seconds from 1904-01-01 to 2001-01-01.
SINCE_1904 = 978307200 + 2082844800


def plist_library():
    lib = photodb.Library("10.3")
    lib.Asset(1, saved=0, created=10.0)
    lib.Asset(2, saved=256, modified=520000000.75, duration=0.1, directory="PhotoData/Sync/100SYNCD")
    lib.Asset(3, saved=256, modified=-5.5, duration=0.11, directory="PhotoData/Sync/100SYNCD")
    lib.Asset(4, saved=256, directory="PhotoData/Sync/100SYNCD")  # deleted below
    lib.Asset(5, saved=3)
    lib.Album(2, 1000, "Camera Roll", members=[1, 5])
    lib.Album(6, 1552, "whatever the phone calls it", members=[2, 3])
    lib.Album(7, 2, "Phone album", members=[1, 2])
    lib.Album(8, 1550, "Synced", members=[1, 4, 99, 2])
    lib.Album(9, 1550, "Removed", members=[3])
    return lib


class PhotoPlistTest(PhotoTestCase):
    def Read(self, probe, name="list.plist"):
        path = os.path.join(self.tmp, name)
        self.assertEqual(probe("photoplist", path), {"photoplist": True})
        with open(path, "rb") as f:
            return plistlib.load(f)

    def test_list_after_a_series_of_edits(self):
        files = plist_library().Files()
        files.update(photodb.library_uuid_file(LIBRARY_UUID))
        self.env["TAVRO_EXE_PATH"] = "/nowhere/a/b/c/d/e/Host"  # no default picture
        probe, dump = self.Loaded(self.PhotoPhone("10.3", files))
        source = os.path.join(self.tmp, "new.mov")
        with open(source, "wb") as f:
            f.write(b"movie")
        os.utime(source, (1500000000, 1500000000))
        album = probe("photoaddalbum", "Holiday")["album"]
        added = probe("photoadd", source, album["id"])["photo"]
        gone = probe("photoadd", source, album["id"])["photo"]
        for words in (("photodel", 4), ("photodel", gone["id"]), ("photodelalbum", 9), ("photorename", 8, "Renamed"),
                      ("photodelalbum", 7)):
            probe(*words)
        root = self.Read(probe)
        self.assertEqual(set(root), {"libraryKind", "libraryUUID", "updates"})
        self.assertEqual((root["libraryKind"], root["libraryUUID"]), ("Folder", LIBRARY_UUID))
        updates = root["updates"]
        # Synced photos highest AssetID first, then the computer's albums lowest AlbumID first.
        self.assertEqual([(u["itemType"], u["uuid"]) for u in updates],
                         [("Asset", added["uuid"]), ("Asset", asset_uuid(3)), ("Asset", asset_uuid(2)),
                          ("Album", FIXED_LIBRARY_ALBUM_UUID), ("Album", album_uuid(8)), ("Album", album["uuid"])])
        assets = {u["uuid"]: u for u in updates if u["itemType"] == "Asset"}
        self.assertEqual(assets[asset_uuid(2)], {"caption": "", "isVideo": 0, "itemType": "Asset",
                                                 "modificationDate": 520000000 + SINCE_1904,
                                                 "uuid": asset_uuid(2), "latitude": math.inf, "longitude": math.inf})
        self.assertEqual((assets[asset_uuid(3)]["isVideo"], assets[asset_uuid(3)]["modificationDate"]),
                         (1, SINCE_1904 - 6))  # -5.5 s after 2001, cut toward zero from 1904
        self.assertEqual(assets[added["uuid"]]["modificationDate"], 1500000000 + 2082844800)
        self.assertEqual(assets[added["uuid"]]["isVideo"], 1)
        albums = [u for u in updates if u["itemType"] == "Album"]
        self.assertEqual(albums[0], {"assetUUIDs": [added["uuid"], asset_uuid(3), asset_uuid(2)], "itemType": "Album",
                                     "albumName": "Photo Library", "subclass": 5, "uuid": FIXED_LIBRARY_ALBUM_UUID})
        # Phone photos stand among the members; deleted photos and ids without a photo do not.
        self.assertEqual((albums[1]["albumName"], albums[1]["subclass"], albums[1]["assetUUIDs"]),
                         ("Renamed", 1, [asset_uuid(2), asset_uuid(1)]))
        self.assertEqual((albums[2]["albumName"], albums[2]["assetUUIDs"]), ("Holiday", [added["uuid"]]))
        # Every build gathers the added photos that are not deleted once more.
        self.assertEqual(probe("photoaddedlist"), {"ids": [added["id"]]})
        self.Read(probe, "again.plist")
        self.assertEqual(probe("photoaddedlist"), {"ids": [added["id"], added["id"]]})
        probe("photoclear")
        self.assertEqual(probe("photoaddedlist"), {"ids": []})
        self.assertEqual(len(self.Read(probe, "cleared.plist")["updates"]), 6)
        self.assertEqual(probe("photoaddedlist"), {"ids": []})

    def test_library_without_listed_entries_and_failures(self):
        lib = photodb.Library("10.3")
        lib.Asset(1)
        lib.Album(6, 1552, "", members=[])
        probe, dump = self.Loaded(self.PhotoPhone("10.3", lib.Files()))
        self.assertEqual(self.Read(probe)["updates"], [{"assetUUIDs": [], "itemType": "Album",
                                                        "albumName": "Photo Library", "subclass": 5,
                                                        "uuid": FIXED_LIBRARY_ALBUM_UUID}])
        self.assertEqual(probe("photodelalbum", 6), {"rc": False})  # the library album is not the computer's
        unwritable = os.path.join(self.tmp, "missing-folder", "list.plist")
        self.assertEqual(probe("photoplist", unwritable), {"photoplist": False})
        self.assertFalse(os.path.exists(unwritable))
        # A library that did not load writes no list.
        probe, dump = self.Loaded(self.PhotoPhone("10.3", {"/PhotoData/Photos.sqlite": b"x" * 4096}))
        path = os.path.join(self.tmp, "failed.plist")
        with open(path, "wb"):
            pass
        self.assertEqual(probe("photoplist", path), {"photoplist": False})
        self.assertFalse(os.path.exists(path))

    def test_only_root_keys_when_nothing_is_listed(self):
        lib = photodb.Library("7.1")
        lib.Asset(1)
        lib.Album(7, 2, "Phone", members=[1])
        probe, dump = self.Loaded(self.PhotoPhone("7.1", lib.Files()))
        self.assertEqual(self.Read(probe), {"libraryKind": "Folder", "libraryUUID": ""})  # no UUID list on the phone


if __name__ == "__main__":
    unittest.main()
