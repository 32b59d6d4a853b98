"""Album and photo edits of the photo library of simulated iPhones, in memory: the pending states of photos and
albums, device names of imported files, the bundle's default picture in new albums, and refused edits."""
import os
import unittest

from photoscene import PhotoTestCase, photodb, standard_library


def edit_library(version="10.3", last_file="IMG_0042.JPG"):
    lib = photodb.Library(version)
    lib.Asset(1, saved=0)
    lib.Asset(3, saved=256, directory="PhotoData/Sync/100SYNCD", filename=last_file)
    lib.Album(2, 1000, "Camera Roll", members=[1])
    lib.Album(4, 1552, "", members=[3])
    lib.Album(6, 1552, "Older library album", members=[])  # the higher id is the library album
    lib.Album(7, 2, "Phone album", members=[1])
    lib.Album(8, 1550, "Synced", members=[3])
    return lib


class PhotoEditTest(PhotoTestCase):
    def Source(self, name):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(b"picture")
        os.utime(path, (1500000000, 1500000000))
        return path

    def Edited(self, lib=None, env=None):
        udid = self.PhotoPhone("10.3", (lib or edit_library()).Files())
        if env:
            self.env.update(env)
        probe, dump = self.Loaded(udid)
        self.assertTrue(dump["loaded"])
        return probe

    def Albums(self, probe):
        return {a["id"]: a for a in probe("photodump")["albums"]}

    def test_imported_files_get_device_names(self):
        probe = self.Edited(env={"TAVRO_EXE_PATH": "/nowhere/a/b/c/d/e/Host"})
        # (source name, device path, duration)
        rows = [("a.png", "/PhotoData/Sync/100SYNCD/IMG_0043.JPG", 0.0),
                ("b.HEIC", "/PhotoData/Sync/100SYNCD/IMG_0044.JPG", 0.0),
                ("c", "/PhotoData/Sync/100SYNCD/IMG_0045.JPG", 0.0),
                ("d.mov", "/PhotoData/Sync/100SYNCD/IMG_0046.mov", 1.0),
                ("e.MP4", "/PhotoData/Sync/100SYNCD/IMG_0047.MP4", 1.0)]
        for n, (name, path, duration) in enumerate(rows):
            photo = probe("photoadd", self.Source(name), 8)["photo"]
            self.assertEqual((photo["path"], photo["duration"], photo["id"]), (path, duration, 4 + n))
            self.assertEqual((photo["saved"], photo["operator"], photo["local"]), (256, 1, os.path.join(self.tmp, name)))
            self.assertEqual(photo["created"], 1500000000 - 978307200)
            self.assertEqual(photo["modified"], photo["created"])
        albums = self.Albums(probe)
        self.assertEqual(albums[8]["members"], [8, 7, 6, 5, 4, 3])
        # The library album DealPhotoLibrary picked (it also holds the synced asset 3), not the older one.
        self.assertEqual(albums[6]["members"], [8, 7, 6, 5, 4, 3])
        self.assertEqual(albums[4]["members"], [3])
        self.assertEqual((albums[8]["operator"], albums[6]["operator"], albums[4]["operator"]), (2, 2, 0))
        # A phone album records the membership too.
        self.assertIsNotNone(probe("photoadd", self.Source("f.jpg"), 7)["photo"])
        self.assertEqual(probe("photoadd", self.Source("g.jpg"), 4444), {"photo": None})
        self.assertEqual(probe("photoadd", os.path.join(self.tmp, "missing.jpg"), 8), {"photo": None})
        dump = probe("photodump")
        self.assertEqual((dump["maxAssetID"], dump["lastFile"], dump["syncDir"]), (9, 48, 100))

    def test_file_numbers_move_to_the_next_folder_after_999(self):
        probe = self.Edited(edit_library(last_file="IMG_0998.JPG"), env={"TAVRO_EXE_PATH": "/nowhere/a/b/c/d/e/Host"})
        paths = [probe("photoadd", self.Source("p%d.jpg" % n), 8)["photo"]["path"] for n in range(3)]
        self.assertEqual(paths, ["/PhotoData/Sync/100SYNCD/IMG_0999.JPG", "/PhotoData/Sync/101SYNCD/IMG_0001.JPG",
                                 "/PhotoData/Sync/101SYNCD/IMG_0002.JPG"])

    def test_states_of_photos_and_albums(self):
        probe = self.Edited(env={"TAVRO_EXE_PATH": "/nowhere/a/b/c/d/e/Host"})
        album = probe("photoaddalbum", "Holiday")["album"]
        self.assertEqual((album["id"], album["kind"], album["operator"], album["members"]), (9, 1550, 1, []))
        photo = probe("photoadd", self.Source("h.jpg"), 9)["photo"]
        albums = self.Albums(probe)
        self.assertEqual((albums[9]["operator"], albums[9]["members"]), (1, [photo["id"]]))  # a new album stays new
        self.assertEqual(probe("photoadded"), {"ids": [photo["id"]]})
        self.assertEqual(probe("photoaddedlist"), {"ids": []})  # gathered by the plist builds only
        self.assertEqual(probe("photoclear"), {"photoclear": True})
        self.assertEqual(probe("photoadded"), {"ids": []})
        # (command, id, answer, the album's or photo's state afterwards)
        steps = [("photorename", 9, True, 2), ("photodelalbum", 9, True, 3), ("photorename", 9, True, 2),
                 ("photodelalbum", 8, True, 3)]
        for command, target, answer, state in steps:
            words = [command, target] + (["Trip"] if command == "photorename" else [])
            self.assertEqual(probe(*words), {"rc": answer})
            self.assertEqual(self.Albums(probe)[target]["operator"], state)
        self.assertEqual(self.Albums(probe)[9]["name"], "Trip")
        # Albums of other kinds are neither deleted nor renamed.
        for target in (2, 6, 7, 10004, 4444):
            for words in (("photodelalbum", target), ("photorename", target, "X")):
                self.assertEqual(probe(*words), {"rc": False}, words)
        albums = self.Albums(probe)
        self.assertEqual((albums[7]["name"], albums[7]["operator"], albums[6]["operator"]), ("Phone album", 0, 2))
        self.assertEqual(probe("photodel", 1), {"rc": True})
        self.assertEqual(probe("photodel", 4444), {"rc": False})
        items = {i["id"]: i for i in probe("photodump")["items"]}
        self.assertEqual((items[1]["operator"], items[photo["id"]]["operator"]), (3, 0))

    def test_new_albums_get_the_default_picture_when_the_bundle_has_it(self):
        for env, members in (({}, 1), ({"TAVRO_EXE_PATH": "/nowhere/a/b/c/d/e/Host"}, 0)):
            with self.subTest(bundle=not env):
                probe = self.Edited(env=dict(env) or {"TAVRO_EXE_PATH": os.environ["TAVRO_EXE_PATH"]})
                album = probe("photoaddalbum", "New")["album"]
                albums = self.Albums(probe)
                self.assertEqual(len(albums[album["id"]]["members"]), members)
                self.assertEqual(len(albums[6]["members"]), 1 + members)
                if members:
                    photo = [i for i in probe("photodump")["items"] if i["id"] == albums[6]["members"][0]][0]
                    self.assertEqual(os.path.basename(photo["local"]), "default.jpg")
                    self.assertEqual(photo["path"], "/PhotoData/Sync/100SYNCD/IMG_0043.JPG")
                probe.close()

    def test_edits_on_a_library_that_did_not_load_are_refused(self):
        udid = self.PhotoPhone("10.3", {"/PhotoData/Photos.sqlite": b"garbage" * 100})
        probe, dump = self.Loaded(udid)
        self.assertFalse(dump["loaded"])
        self.assertEqual(probe("photoaddalbum", "X"), {"album": None})
        self.assertEqual(probe("photoadd", self.Source("a.jpg"), 1), {"photo": None})
        for words in (("photodel", 1), ("photodelalbum", 1), ("photorename", 1, "Y")):
            self.assertEqual(probe(*words), {"rc": False})
        self.assertEqual(probe("photodump")["albums"], [])

    def test_no_library_album_no_import(self):
        lib = standard_library("10.3")
        del lib.albums[5]
        probe = self.Edited(lib)
        album = probe("photoaddalbum", "Still made")["album"]
        self.assertEqual((album["kind"], album["members"]), (1550, []))
        self.assertEqual(probe("photoadd", self.Source("a.jpg"), album["id"]), {"photo": None})
        self.assertEqual(probe("photodump")["maxAssetID"], 11)


if __name__ == "__main__":
    unittest.main()
