"""Listing the photos of an album on simulated iPhones: the camera roll of iOS 10 and later from the database (its
three variants), the camera roll from memory before iOS 10, albums by kind, the marks of the virtual albums, live
photos switched to their movie files, and the look-up of synced assets by UUID."""
import os
import unittest

from photoscene import PhotoTestCase, asset_uuid, photodb


def listing_library(version):
    lib = photodb.Library(version)
    lib.Asset(1, created=100.2, filename="IMG_0001.JPG", original="orig1.jpg", exif="e1", location=b"\x01", size=11)
    lib.Asset(2, created=100.9, camera=1, size=5 << 30)  # the same second as 1
    lib.Asset(3, saved=3, created=300.0, filename="IMG_0003.MP4", duration=4.0)
    lib.Asset(4, saved=6, created=50.0, size=777, original="x.jpg", exif="e4", orientation=6)
    lib.Asset(5, saved=256, created=200.0, directory="PhotoData/Sync/100SYNCD", filename="IMG_0042.JPG")
    lib.Asset(6, created=400.0, filename="IMG_0006.Mov", burst="B1", favorite=1, location=b"\x02")
    lib.Asset(7, created=500.0, subtype=2, filename="IMG_0007.JPG")  # a live photo's still
    lib.Asset(8, saved=2, created=600.0)  # photo stream: not in the camera roll
    lib.Asset(9, created=700.0, attributes=False)  # no attributes row: not in the camera roll
    lib.Album(2, 1000, "Camera Roll", members=[1, 2, 3, 5, 6, 7])
    lib.Album(5, 1552, "", members=[5])
    lib.Album(9, 3572, "Live", members=[7])
    lib.Album(11, 2, "Trip", members=[1, 6, 40])
    lib.Album(12, 1550, "Synced", members=[5])
    return lib


class PhotoListingTest(PhotoTestCase):
    def Listed(self, version):
        probe, dump = self.Loaded(self.PhotoPhone(version, listing_library(version).Files(wal=True)))
        self.assertTrue(dump["loaded"])
        return probe

    def Ids(self, probe, album):
        return [p["id"] for p in probe("photolist", album)["photos"]]

    def test_camera_roll_from_the_database(self):
        # (version, album id, burst column read)
        for version, album, bursts in (("10.3", 10000, True), ("10.2.9", 10003, False), ("10.0", 10000, False)):
            with self.subTest(version=version, album=album):
                probe = self.Listed(version)
                probe("photodel", 3)  # a pending deletion stays visible
                photos = {p["id"]: p for p in probe("photolist", album)["photos"]}
                self.assertEqual(self.Ids(probe, album), [7, 6, 3, 5, 2, 1, 4])
                self.assertEqual(photos[3]["operator"], 3)
                self.assertEqual((photos[3]["tag"], photos[6]["tag"], photos[1]["tag"]), ("CameraVideo",) * 2 + ("",))
                self.assertEqual(photos[6]["burst"], bursts)
                self.assertEqual((photos[1]["extra"], photos[1]["exif"], photos[1]["file"]),
                                 ("orig1.jpg", "e1", "IMG_0001.JPG"))
                self.assertEqual(photos[1]["path"], "/DCIM/100APPLE/IMG_0001.JPG")
                self.assertEqual(photos[2]["size"], 5 << 30)
                # A row of saved type 6 has no attributes joined.
                self.assertEqual((photos[4]["size"], photos[4]["orientation"], photos[4]["extra"], photos[4]["exif"]),
                                 (0, 0, "", ""))
                self.assertEqual((photos[5]["albumKind"], photos[1]["albumKind"]), (1552, 0))
                probe.close()

    def test_camera_roll_from_memory_before_ios_10(self):
        probe = self.Listed("9.9.9")
        self.assertEqual(probe("photolist", 10000), {"photos": []})
        self.assertEqual(self.Ids(probe, 10003), [7, 6, 3, 5, 2, 1])  # asset 5 of two albums once
        self.assertEqual(self.Ids(probe, 2), [7, 6, 3, 5, 2, 1])
        photos = {p["id"]: p for p in probe("photolist", 10003)["photos"]}
        self.assertEqual((photos[5]["albumKind"], photos[3]["tag"]), (1552, ""))
        self.assertEqual(self.Ids(probe, 5), [5])
        self.assertEqual(self.Ids(probe, 11), [6, 1])  # members highest first, unknown ids skipped
        self.assertEqual(probe("photolist", 4444), {"photos": []})

    def test_marks_of_the_virtual_albums(self):
        probe = self.Listed("10.3")
        # burst, front camera, location (the burst counts through its member with location), favourite
        for album, ids in ((10001, [6]), (10002, [2]), (10006, [6, 1]), (10007, [6]), (10004, []), (10005, [])):
            with self.subTest(album=album):
                self.assertEqual(self.Ids(probe, album), ids)

    def test_live_photos_list_their_movies_and_leave_the_library(self):
        probe = self.Listed("10.3")
        for _ in range(2):
            photos = probe("photolist", 9)["photos"]
            self.assertEqual([(p["id"], p["path"], p["file"]) for p in photos],
                             [(7, "/DCIM/100APPLE/IMG_0007.MOV", "IMG_0007.MOV")])
            item = [i for i in probe("photodump")["items"] if i["id"] == 7][0]
            self.assertEqual((item["path"], item["file"]), ("/DCIM/100APPLE/IMG_0007.JPG", "IMG_0007.JPG"))

    def test_synced_assets_by_uuid(self):
        probe = self.Listed("10.3")
        self.assertEqual(probe("photouuid", asset_uuid(5)), {"found": True, "id": 5})
        self.assertEqual(probe("photouuid", asset_uuid(1)), {"found": False, "id": None})  # a phone photo
        self.assertEqual(probe("photouuid", asset_uuid(5).lower()), {"found": False, "id": None})
        # A photo added for the next sync is found by its new UUID too.
        source = os.path.join(self.tmp, "new.jpg")
        with open(source, "wb") as f:
            f.write(b"\xff\xd8\xff\xd9")
        added = probe("photoadd", source, 5)["photo"]
        self.assertEqual(probe("photouuid", added["uuid"]), {"found": True, "id": added["id"]})


if __name__ == "__main__":
    unittest.main()
