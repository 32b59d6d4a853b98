"""The sample host's photo albums and photo lists against simulated iPhones on iOS 7.1, 9.3 and 16.4: every album
kind to its name, flags and count, the camera-video and trash views before each camera roll, pages of an album's
photos, camera videos and trash, the synced library's photos left out of the camera roll, the records' fields in
the phone's time-zone offset, thumbnails of single photos, a phone on 5.1 that has no photo library and a
disconnected phone."""
import datetime
import json
import os
import subprocess
import unittest

from iosprobe import Host, NeedsHost
from photoscene import PhotoTestCase, photodb

ZONE_OFFSET = 3600  # the phone's offset from UTC; the host runs in another zone
THUMBNAIL_FORMAT = 5005


def Call(operation, **args):
    return "%s=%s" % (operation, json.dumps(args, separators=(",", ":")))


def album_library(version, old_roll=True):
    """A camera roll (kind 1000) of .MOV, .mp4 (a file of no size in the database), .m4v (no file), .JPG, a trashed
    .MOV, a .MOV for the probe to mark deleted and a burst; a photo stream with one of its two files; the synced
    library with one photo; screenshot, scene and live-photo albums (one live-photo album empty); a kind-2 album and
    a user album; with old_roll an empty kind-1504 album too."""
    lib = photodb.Library(version)
    lib.Asset(1, filename="IMG_0001.MOV", created=1000.0, modified=2000.0, duration=2.5, content=b"m" * 7)
    lib.Asset(2, filename="IMG_0002.mp4", created=1100.0, size=22, content=b"x")
    lib.Asset(3, filename="IMG_0003.m4v", created=1200.0, size=33)
    lib.Asset(4, filename="IMG_0004.JPG", created=1300.0, thumb=4, size=44, width=4032, height=3024,
              orientation=6, favorite=1, location=b"\x01", camera=1, content=b"j")
    lib.Asset(5, filename="IMG_0005.MOV", created=1400.0, size=55, trashed=1, content=b"t")
    lib.Asset(6, filename="IMG_0006.MOV", created=1500.0, size=66, content=b"d")
    lib.Asset(7, filename="IMG_0007.JPG", created=1600.0, size=77, burst="B1")
    lib.Asset(30, saved=2, filename="IMG_0030.JPG", size=1, content=b"s")
    lib.Asset(31, saved=2, filename="IMG_0031.JPG", size=1)
    lib.Asset(40, saved=256, created=1050.0, directory="PhotoData/Sync/100SYNCD", filename="IMG_0040.JPG", size=4,
              content=b"l")
    lib.Asset(50, filename="IMG_0050.PNG", created=1700.0, subtype=10, size=5)
    lib.Asset(51, filename="IMG_0051.JPG", created=1800.0, subtype=1, size=5)
    lib.Asset(52, filename="IMG_0052.JPG", created=1900.0, subtype=2, size=5)
    lib.Album(2, 1000, "Camera Roll", members=[1, 2, 3, 4, 5, 6, 7, 50, 51, 52])
    lib.Album(20, 1602, "Stream", members=[30, 31])
    lib.Album(21, 1552, "", members=[40])
    if old_roll:
        lib.Album(22, 1504, "Old roll")
    lib.Album(24, 1615, "Shots")
    lib.Album(25, 4001, "Scenes")
    lib.Album(26, 3572, "Live empty")
    lib.Album(27, 3572, "Live")
    lib.Album(28, 2, "Trip", members=[4, 1])
    lib.Album(29, 1550, "Synced", members=[40])
    return lib


def expected_albums(version):
    """(AlbumID, AlbumName, CanImport, CanDeleteChild, CanDeleteAlbum, Count) of album_library's listing."""
    v = photodb.version_number(version)
    views = [("ID_CameraVideo", "$CameraVideo$", 1, 1, 0, -1)]
    if v > 799:
        views.append(("ID_Trashed", "$Trashed$", 0, 0, 0, -1))
    rows = views + [("2", "$CameraRoll$", 1, 1, 0, -1), ("20", "$PhotoStream$", 0, 0, 0, 1),
                    ("21", "$PhotoLibrary$", 1, 1, 0, 1)] + views + [("22", "$CameraRoll$", 1, 1, 0, -1)]
    if v >= 800:  # these kinds are read from iOS 8 on; the empty live-photo album is left out
        rows += [("24", "$ScreenShot$", 0, 1, 0, 1), ("25", "$MUL_AllScene$", 0, 1, 0, 1),
                 ("27", "$MUL_LivePhoto$", 0, 1, 0, 1)]
    rows += [("28", "Trip", 0, 1, 0, 2), ("29", "Synced", 1, 1, 1, 1)]
    if v >= 1000:
        rows += views + [("10000", "$CameraRoll$", 1, 1, 0, -1), ("10001", "$BurstPhoto$", 0, 0, 0, 1),
                         ("10002", "$SelfPhoto$", 0, 0, 0, 1)]
    if v >= 800:
        rows.append(("10004", "$TimelapsePhoto$", 1, 1, 1, 0))
    if v >= 1000:
        rows += [("10005", "$SlomoPhoto$", 1, 1, 1, 0), ("10006", "$LocationPhoto$", 0, 0, 0, 1)]
    if v >= 800:
        rows.append(("10007", "$FavoritePhoto$", 0, 0, 0, 1))
    return rows + [("10003", "$MyPhoto$", 1, 1, 0, -1)]


def phone_time(seconds):
    return (datetime.datetime(2001, 1, 1) + datetime.timedelta(seconds=seconds + ZONE_OFFSET)).strftime(
        "%Y/%m/%d %H:%M:%S")


class HostPhotoListTest(NeedsHost, PhotoTestCase):
    def setUp(self):
        super().setUp()
        self.env["TZ"] = "America/New_York"

    def Phone(self, version, files):
        self.count += 1
        udid = "%040x" % (0x0b1c2d3e4f5a60718293a4b5c6d7e8f900000000 + self.count)
        return self.AddPhone(udid, values={"ProductVersion": version, "ProductType": "iPhone8,1",
                                           "TimeZoneOffsetFromUTC": float(ZONE_OFFSET)},
                             files=files, flags={"Paired": True})

    def Host(self, *calls):
        host = Host.Connecting(self, *calls, work="work%d" % self.count)
        self.assertEqual(host.Next({"call": "ConnectToDevice"}, timeout=60)["code"], 0)  # a loaded machine
        return host

    @staticmethod
    def Listed(host, user):
        """The page handed over for the call's user text, and the call's code."""
        line = host.Next({"call": "GetPhoto", "user": user})
        return [int(p["ID"]) for p in line["list"]], line["list"]

    def InterAlbums(self, version):
        self.Phone(version, album_library(version).Files())
        host = self.Host(Call("GetPhotoAlbum"))
        albums = host.Next({"call": "GetPhotoAlbum"})
        self.assertEqual(0, albums["code"])
        self.assertEqual(expected_albums(version), [
            (a["AlbumID"], a["AlbumName"], a["CanImport"], a["CanDeleteChild"], a["CanDeleteAlbum"], a["Count"])
            for a in albums["result"]])

    def test_album_table_ios7(self):
        self.InterAlbums("7.1")

    def test_album_table_ios9(self):
        self.InterAlbums("9.3")

    def test_album_table_ios16(self):
        self.InterAlbums("16.4")

    def test_empty_library_lists_nothing(self):
        self.Phone("7.1", photodb.Library("7.1").Files())
        host = self.Host(Call("GetPhotoAlbum"))
        albums = host.Next({"call": "GetPhotoAlbum"})
        self.assertEqual((0, []), (albums["code"], albums["result"]))

    def test_pages_views_and_records_ios7(self):
        self.InterPages("7.1", False)

    def test_pages_views_and_records_ios9(self):
        self.InterPages("9.3", True)

    def test_pages_views_and_records_ios16(self):
        self.InterPages("16.4", True)

    def InterPages(self, version, trash):
        self.Phone(version, album_library(version).Files())
        # (user, album, start, count)
        calls = [("roll", "2", 0, 100), ("trash", "ID_Trashed", 0, 100), ("video", "ID_CameraVideo", 0, 100),
                 ("all", "10003", 0, 100), ("2-3", "2", 2, 3), ("zero", "2", 1, 0), ("trip", "28", 0, 100),
                 ("none", "999", 0, 100)]
        if photodb.version_number(version) >= 1000:
            calls.append(("virtual", "10000", 0, 100))
        calls += [("three", "a_b_c", 0, 9), ("empty", "", 0, 9)]
        host = self.Host(*[Call("GetPhoto", album=a, start=s, count=c, user=u) for u, a, s, c in calls])
        pages = {}
        for user, _, _, _ in calls[:-2]:
            pages[user] = self.Listed(host, user)
            self.assertEqual(0, host.Next({"call": "GetPhoto"})["code"])
        for _ in range(2):
            self.assertEqual(2, host.Next({"call": "GetPhoto"})["code"])
        self.assertTrue(host.Quiet({"call": "GetPhoto", "user": "three"}, 1))
        ids = {u: p[0] for u, p in pages.items()}
        camera = [52, 51, 50, 7, 6, 5, 4, 3, 2, 1]  # newest first; 40 of the synced library is left out
        if trash:
            camera.remove(5)
        self.assertEqual(camera, ids["roll"])
        self.assertEqual([5] if trash else [], ids["trash"])
        self.assertEqual([6, 2, 1] if trash else [6, 5, 2, 1], ids["video"])
        self.assertEqual(camera[:-1] + [40, 1], ids["all"])
        self.assertEqual(camera[2:5], ids["2-3"])
        self.assertEqual([], ids["zero"])
        self.assertEqual([4, 1], ids["trip"])
        self.assertEqual([], ids["none"])
        if "virtual" in ids:
            self.assertEqual(camera, ids["virtual"])
        records = {int(p["ID"]): p for p in pages["all"][1]}
        first = records[1]
        self.assertEqual(("/DCIM/100APPLE/IMG_0001.MOV", "IMG_0001.MOV", 7, 2500, 1),
                         (first["Path"], first["ShowName"], first["Size"], first["Duration"], first["Exist"]))
        self.assertEqual((phone_time(1000), phone_time(2000)), (first["CreateTime"], first["ModifyTime"]))
        self.assertEqual((33, 0), (records[3]["Size"], records[3]["Exist"]))
        photo = records[4]
        if photodb.version_number(version) >= 800:
            self.assertEqual((4032, 3024, 90), (photo["Width"], photo["Height"], photo["Rotation"]))
        host.close()

    def test_pending_deletion_leaves_the_camera_videos(self):
        udid = self.PhotoPhone("9.3", album_library("9.3").Files())
        probe = self.Started(udid)
        probe("photo")
        self.assertEqual(probe("photodel", 6)["rc"], True)
        pages = probe("listphoto", "ID_CameraVideo", 0, 100)
        self.assertEqual(0, pages["code"])
        self.assertEqual([["2", "1"]], [[p["ID"] for p in page] for page in pages["pages"]])
        self.assertEqual({"code": 2, "pages": []}, probe("listphoto", "-", 0, 9))

    def test_synced_library_kept_without_an_old_camera_roll(self):
        self.Phone("9.3", album_library("9.3", old_roll=False).Files())
        host = self.Host(Call("GetPhoto", album="21", start=0, count=9, user="library"),
                         Call("GetPhoto", album="2", start=0, count=1, user="roll"))
        self.assertEqual([40], self.Listed(host, "library")[0])
        self.assertEqual([52], self.Listed(host, "roll")[0])

    def test_thumbnails(self):
        files = album_library("16.4").Files()
        files.update(photodb.thumbnail_files(format=THUMBNAIL_FORMAT))
        files.update(photodb.v2_thumbnail_files({"/DCIM/100APPLE/IMG_0004.JPG": photodb.framed_jpeg(64, 48)},
                                                THUMBNAIL_FORMAT))
        udid = self.Phone("16.4", files).udid
        picture = self.Local("thumbs/4.jpg")
        missing = self.Local("thumbs/none.jpg")
        os.makedirs(os.path.dirname(picture))
        host = self.Host(Call("GetPhotoShortcut", id="4", width=120, picture=picture, path=""),
                         Call("GetPhotoShortcut", id="999", width=120, picture=missing, path=""))
        self.assertEqual(0, host.Next({"call": "GetPhotoShortcut"})["code"])
        size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                               "stream=width,height", "-of", "csv=p=0", picture],
                              check=True, capture_output=True, text=True).stdout.strip()
        self.assertEqual("120,120", size)
        self.assertEqual(-1, host.Next({"call": "GetPhotoShortcut"})["code"])
        self.assertFalse(os.path.exists(missing))
        probe = self.Probe(udid)  # the image core reads the thumbnail
        self.assertEqual({"imagezoom": True}, probe("imagezoom", picture, self.Local("thumbs/small.png"), 12, 12))

    def test_no_photo_library_before_ios6(self):
        self.Phone("5.1", {})
        picture = self.Local("thumbs/5.jpg")
        host = self.Host(Call("GetPhotoAlbum"), Call("GetPhoto", album="2", start=0, count=9, user="u"),
                         Call("GetPhotoShortcut", id="1", width=120, picture=picture, path=""),
                         Call("AddPhotoAlbum", name="Trip"), Call("UpdatePhotoAlbum", album="28", name="New"),
                         Call("DeletePhotoAlbum", album="28"), Call("GetDeviceName"))
        for call in ("GetPhotoAlbum", "GetPhoto", "GetPhotoShortcut", "AddPhotoAlbum", "UpdatePhotoAlbum",
                     "DeletePhotoAlbum"):
            self.assertEqual(7, host.Next({"call": call})["code"], call)
        self.assertEqual(0, host.Next({"call": "GetDeviceName"})["code"])
        self.assertTrue(host.Quiet({"call": "GetPhoto", "user": "u"}, 1))
        self.assertFalse(os.path.exists(picture))

    def test_disconnected_answers_3000(self):
        self.Phone("9.3", album_library("9.3").Files())
        host = self.Host(Call("GetPhotoAlbum"), Call("DisConnectDevice"), Call("GetPhotoAlbum"),
                         Call("GetPhoto", album="2", start=0, count=9, user="u"), Call("DeletePhotoAlbum", album="29"))
        self.assertEqual(0, host.Next({"call": "GetPhotoAlbum"})["code"])
        self.assertEqual(0, host.Next({"call": "DisConnectDevice"})["code"])
        for call in ("GetPhotoAlbum", "GetPhoto", "DeletePhotoAlbum"):
            self.assertEqual(3000, host.Next({"call": call})["code"], call)
        self.assertTrue(host.Quiet({"call": "GetPhoto", "user": "u"}, 1))


if __name__ == "__main__":
    unittest.main()
