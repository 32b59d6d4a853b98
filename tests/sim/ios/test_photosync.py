"""The simulated iPhone's photo sync: the photos an uploaded photo-sync list adds, the check of their asset files and
the list applied to Photos.sqlite of each database layout; lists and files the phone cannot use change nothing."""
import os
import plistlib
import shutil
import sqlite3
import struct
import tempfile
import unittest
import uuid as uuidlib

from iossim import photodb, photosync
from iossim.photodb import album_uuid, asset_uuid

NEW = "5C0A32A0-2797-43C2-860A-C69FCECCF013"
LIBRARY_ALBUM = "00000000-0000-0000-0000-000000000064"  # the host's fixed UUID, not the database's


def asset_file(asset, data):
    size = len(data)
    return (data + struct.pack(">9I", 4035, 0, size, 0, 32, 0, 1, 12, size) + uuidlib.UUID(asset).bytes
            + struct.pack(">II", size + 64, 2) + b"imth")


class PhotoSyncTest(unittest.TestCase):
    def Phone(self, version, wal):
        lib = photodb.Library(version)
        lib.Asset(1, saved=0)
        lib.Asset(3, saved=256, directory="PhotoData/Sync/100SYNCD", filename="IMG_0004.JPG", content=b"three")
        lib.Asset(4, saved=256, directory="PhotoData/Sync/100SYNCD", filename="IMG_0005.JPG", content=b"four")
        lib.Album(2, 1000, "Camera Roll", members=[1])
        lib.Album(5, 1552, "", members=[3, 4])
        lib.Album(7, 1550, "Synced", members=[3])
        lib.Album(8, 1550, "Old", members=[4])
        root = tempfile.mkdtemp(prefix="photosync-")
        self.addCleanup(shutil.rmtree, root, True)
        for path, data in lib.Files(wal=wal).items():
            target = os.path.join(root, path.lstrip("/"))
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        return root

    @staticmethod
    def Write(root, path, data):
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)

    def List(self, root, updates):
        self.Write(root, "Photos/Sync/PhotoLibrary.plist",
                   plistlib.dumps({"libraryKind": "Folder", "libraryUUID": "L", "updates": updates}))

    @staticmethod
    def Read(root):
        """(uuid -> (pk, saved, directory, file)), (album uuid -> (kind, title, member uuids))."""
        conn = sqlite3.connect(os.path.join(root, "PhotoData/Photos.sqlite"))
        try:
            layout = photosync.Layout(conn)
            assets = {layout.Text(u): (pk, saved, d, f) for pk, saved, d, f, u in conn.execute(
                "SELECT Z_PK, ZSAVEDASSETTYPE, ZDIRECTORY, ZFILENAME, ZUUID FROM ZGENERICASSET")}
            by_pk = {v[0]: k for k, v in assets.items()}
            albums = {}
            for pk, kind, title, value in conn.execute("SELECT Z_PK, ZKIND, ZTITLE, ZUUID FROM ZGENERICALBUM"):
                members = sorted(by_pk[m] for (m,) in conn.execute(
                    "SELECT %s FROM %s WHERE %s = ?" % (layout.join_asset, layout.join, layout.join_album), (pk,))
                    if m in by_pk)
                albums[layout.Text(value)] = (kind, title, members)
            return assets, albums
        finally:
            conn.close()

    def test_list_applied_on_every_layout(self):
        for version in ("6.1", "7.1", "8.3", "9.3", "10.3"):
            for wal in (False, True):
                with self.subTest(version=version, wal=wal):
                    root = self.Phone(version, wal)
                    trip = str(uuidlib.uuid4()).upper()
                    self.List(root, [
                        {"itemType": "Asset", "uuid": asset_uuid(3), "isVideo": 0},
                        {"itemType": "Asset", "uuid": NEW, "isVideo": 1},
                        {"itemType": "Asset", "uuid": "6D8F0000-0000-4000-8000-000000000001", "isVideo": 0},
                        {"itemType": "Album", "uuid": LIBRARY_ALBUM, "subclass": 5, "albumName": "Photo Library",
                         "assetUUIDs": [asset_uuid(3), NEW]},
                        {"itemType": "Album", "uuid": album_uuid(7), "subclass": 1, "albumName": "Renamed",
                         "assetUUIDs": [NEW]},
                        {"itemType": "Album", "uuid": trip, "subclass": 1, "albumName": "Trip",
                         "assetUUIDs": [asset_uuid(3)]},
                    ])
                    self.assertEqual(photosync.wanted_photos(root), [NEW, "6D8F0000-0000-4000-8000-000000000001"])
                    self.Write(root, "Photos/Thumbs/%s.mov" % NEW, asset_file(NEW, b"clip bytes"))
                    changes = photosync.apply_list(root)
                    # The listed photo that never arrived is not added; asset 4 left out goes with its file.
                    self.assertEqual(changes, {"Added": [NEW], "Removed": [asset_uuid(4)], "Albums": {
                        "Added": [trip], "Renamed": [album_uuid(7)], "Removed": [album_uuid(8)]}})
                    assets, albums = self.Read(root)
                    self.assertEqual(sorted(assets), sorted([asset_uuid(1), asset_uuid(3), NEW]))
                    _pk, saved, directory, name = assets[NEW]
                    self.assertEqual((saved, directory, name), (256, "PhotoData/Sync/100SYNCD", "IMG_0006.MOV"))
                    with open(os.path.join(root, directory, name), "rb") as f:
                        self.assertEqual(f.read(), b"clip bytes")
                    self.assertFalse(os.path.exists(os.path.join(root, "PhotoData/Sync/100SYNCD/IMG_0005.JPG")))
                    self.assertEqual(albums[album_uuid(5)], (1552, "", sorted([asset_uuid(3), NEW])))
                    self.assertEqual(albums[album_uuid(7)], (1550, "Renamed", [NEW]))
                    self.assertEqual(albums[trip], (1550, "Trip", [asset_uuid(3)]))
                    self.assertNotIn(album_uuid(8), albums)
                    self.assertEqual(albums[album_uuid(2)], (1000, "Camera Roll", [asset_uuid(1)]))
                    self.assertEqual(photosync.wanted_photos(root), ["6D8F0000-0000-4000-8000-000000000001"])

    def test_asset_file_verdicts(self):
        root = tempfile.mkdtemp(prefix="photosync-")
        self.addCleanup(shutil.rmtree, root, True)
        good = asset_file(NEW, b"x" * 100)
        other = asset_file(asset_uuid(9), b"x" * 100)
        cases = [(good, "good"), (asset_file(NEW, b""), "good"), (b"short", "no trailer"),
                 (b"y" + good, "bad header"), (other, "bad guid"), (good[:-4] + b"imtx", "bad end")]
        for data, verdict in cases:
            with self.subTest(verdict=verdict, length=len(data)):
                self.Write(root, "a.mthmb", data)
                self.assertEqual(photosync.check_asset(os.path.join(root, "a.mthmb"), NEW), verdict)
        self.assertEqual(photosync.check_asset(None, NEW), "missing")
        self.assertEqual(photosync.check_asset(os.path.join(root, "a.mthmb"), "not a uuid"), "bad guid")

    def test_unusable_lists_and_databases_change_nothing(self):
        root = self.Phone("10.3", True)
        before = self.Read(root)
        for body in (b"junk", plistlib.dumps(["updates"]), plistlib.dumps({"updates": "x"})):
            with self.subTest(body=body[:50]):
                self.Write(root, "Photos/Sync/PhotoLibrary.plist", body)
                self.assertIsNone(photosync.apply_list(root))
                self.assertEqual(photosync.wanted_photos(root), [])
                self.assertEqual(self.Read(root), before)
        # Entries without a UUID are left out; the album of a bad one is not made.
        self.List(root, [{"itemType": "Asset", "uuid": asset_uuid(3)}, {"itemType": "Asset", "uuid": asset_uuid(4)},
                         {"itemType": "Asset"}, {"itemType": "Album", "uuid": "not a uuid", "subclass": 1},
                         {"itemType": "Album", "uuid": album_uuid(7), "subclass": 1, "albumName": "Synced",
                          "assetUUIDs": [asset_uuid(3)]},
                         {"itemType": "Album", "uuid": album_uuid(8), "subclass": 1, "albumName": "Old",
                          "assetUUIDs": [asset_uuid(4)]}, "not a dictionary"])
        self.assertEqual(photosync.apply_list(root)["Albums"], {"Added": [], "Renamed": [], "Removed": []})
        self.assertEqual(self.Read(root), before)
        os.remove(os.path.join(root, "Photos/Sync/PhotoLibrary.plist"))
        self.assertIsNone(photosync.apply_list(root))
        self.Write(root, "PhotoData/Photos.sqlite", b"not a database" * 100)
        self.List(root, [])
        self.assertIsNone(photosync.apply_list(root))
        self.assertEqual(photosync.wanted_photos(root), [])

if __name__ == "__main__":
    unittest.main()
