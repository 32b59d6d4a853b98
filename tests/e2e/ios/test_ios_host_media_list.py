"""The sample host's music, ringtone and video listings against a simulated iPhone: the music albums with their
counts, pages of an album's tracks (start and count), cloud tracks never asked for, artwork copies; the ringtones
on the phone; the video albums on iOS 6.9.9, 8.3 and 5.1 with present videos, podcast albums and camera videos,
and pages of a video album."""
import json
import os
import sys
import unittest

import catalogscene as scene
from iosprobe import Host, NeedsHost

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios"))
from iossim import medialib, photodb  # noqa: E402

MUSIC, AUDIOBOOK, PODCAST, ITUNESU_AUDIO, VIDEO_PODCAST, TV, MUSIC_VIDEO, MOVIE, ITUNESU, HOME, RINGTONE = (
    8, 2, 4, 0x20, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000)
MUSIC_VIDEO_ALSO = 0x408
ART = bytes(range(256)) * 5
FOLDER = "iTunes_Control/Music/F01"


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


def music_library():
    """Five music tracks in title order T1..T5 (T2 and T3 in the cloud caches, T4 of 3 GiB, T5's file missing), an
    audio book, a ringtone track without a file, playlists 3, 7 and 1234; artwork for T1."""
    lib = medialib.Library("9.3")
    lib.Item(101, MUSIC, "T1", sync_id=1001, folder=FOLDER, location="A.mp3", size=4000, duration=1000,
             artist="Unknow", album="Road", exists=True)
    lib.Item(102, MUSIC, "T2", sync_id=1002, folder="CloudAssets/F02", location="B.mp3", artist="Band")
    lib.Item(103, MUSIC, "T3", sync_id=1003, folder="lofiCLOUDassets/F03", location="C.m4a", artist="Band")
    lib.Item(104, MUSIC, "T4", sync_id=1004, folder=FOLDER, location="D.mp3", size=3 << 30, exists=True)
    lib.Item(105, MUSIC, "T5", sync_id=1005, folder=FOLDER, location="E.mp3")
    lib.Item(106, AUDIOBOOK, "Book", sync_id=1006, folder=FOLDER, location="F.m4b", exists=True)
    lib.Item(107, RINGTONE, "Tone", sync_id=1007, folder="iTunes_Control/Ringtones", location="G.m4r")
    lib.Playlist(7, "Seven", members=[102])
    lib.Playlist(3, "Three", members=[105, 101])
    lib.Playlist(1234, "Mix", members=[104, 102, 101])
    lib.Artwork(101, ART)
    return lib


def ringtone_files():
    """Two ringtones in the list, one of them with its file."""
    entries = {"R1.m4r": {"Name": "Bell", "PID": 51, "Total Time": 3000, "GUID": "A"},
               "R2.m4r": {"Name": "Gone", "PID": 52, "Total Time": 2000, "GUID": "B"}}
    return {scene.RINGTONES: scene.ringtone_list(entries), scene.RINGTONE_FOLDER + "R1.m4r": b"r" * 9}


class HostMusicListTest(NeedsHost, scene.CatalogueTestCase):
    def setUp(self):
        super().setUp()
        files = dict(music_library().Files(), **ringtone_files())
        self.phone = self.AddPhone(self.Udid(0), values={"ProductVersion": "9.3"}, files=files,
                                   flags={"Paired": True})

    @staticmethod
    def Listed(host, call, user):
        line = host.Next({"call": call, "user": user})
        code = host.Next({"call": call})
        assert code["code"] == 0, code
        return line["list"]

    def test_albums_pages_and_cloud_tracks(self):
        pages = [("2-2", 2, 2), ("4-2", 4, 2), ("beyond", 7, 2), ("zero", 1, 0), ("negative", 1, -1),
                 ("all", 0, 100)]
        host = Host.Connecting(self, Call("GetMusicAlbum"),
                               *[Call("GetMusic", album="ID_Audio", start=s, count=c, user=u) for u, s, c in pages],
                               Call("GetMusic", album="ID_AudioBook", start=0, count=10, user="book"),
                               Call("GetMusic", album="ID_Ringtone", start=0, count=10, user="ringtone"),
                               Call("GetMusic", album="1234", start=0, count=10, user="1234"),
                               Call("GetMusic", album="999", start=0, count=10, user="999"),
                               Call("GetRingtone", user="tones"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        albums = host.Next({"call": "GetMusicAlbum"})
        self.assertEqual(0, albums["code"])
        self.assertEqual([("3", "Three", 1, 2), ("7", "Seven", 1, 1), ("1234", "Mix", 1, 3),
                          ("ID_Audio", "$Audio$", 0, 5), ("ID_AudioBook", "$AudioBook$", 0, 1),
                          ("ID_Ringtone", "$Ringtones$", 0, 2)],
                         [(a["AlbumID"], a["AlbumName"], a["CanDeleteAlbum"], a["Count"]) for a in albums["result"]])
        self.assertTrue(all(a["CanImport"] == 1 and a["CanDeleteChild"] == 1 for a in albums["result"]))
        titles = {u: [m["ShowName"] for m in self.Listed(host, "GetMusic", u)] for u, _, _ in pages}
        self.assertEqual({"2-2": ["T3.m4a", "T4.mp3"], "4-2": ["T5.mp3"], "beyond": [], "zero": [],
                          "negative": ["T2.mp3", "T3.m4a", "T4.mp3", "T5.mp3"],
                          "all": ["T1.mp3", "T2.mp3", "T3.m4a", "T4.mp3", "T5.mp3"]}, titles)
        self.assertEqual([m["ShowName"] for m in self.Listed(host, "GetMusic", "book")], ["Book.m4b"])
        self.assertEqual([m["ID"] for m in self.Listed(host, "GetMusic", "ringtone")],
                         ["1001", "1002", "1003", "1004", "1005"])
        self.assertEqual([m["ID"] for m in self.Listed(host, "GetMusic", "1234")], ["1004", "1002", "1001"])
        self.assertEqual([], self.Listed(host, "GetMusic", "999"))
        tones = self.Listed(host, "GetRingtone", "tones")
        self.assertEqual([("51", "Bell.m4r", "iTunes_Control/Ringtones/R1.m4r", 9, 3000, 1, 1)],
                         [(r["ID"], r["ShowName"], r["Path"], r["Size"], r["Duration"], r["AudioType"], r["Exist"])
                          for r in tones])
        host.close()
        # Every field of a track; the cloud tracks are absent and never asked for.
        host2 = Host.Connecting(self, Call("GetMusic", album="ID_Audio", start=0, count=-1, user="fields"),
                                work="second")
        self.assertEqual(host2.Next({"call": "ConnectToDevice"})["code"], 0)
        tracks = {m["ShowName"]: m for m in self.Listed(host2, "GetMusic", "fields")}
        first = tracks["T1.mp3"]
        self.assertEqual(("1001", FOLDER + "/A.mp3", 4000, 1000, "Road", "", 1), (
            first["ID"], first["Path"], first["Size"], first["Duration"], first["Album"], first["Artist"],
            first["Exist"]))
        self.assertEqual("Band", tracks["T2.mp3"]["Artist"])
        self.assertEqual(3 << 30, tracks["T4.mp3"]["Size"])  # past 2 GiB
        self.assertEqual([1, 0, 0, 1, 0], [tracks[t]["Exist"] for t in sorted(tracks)])
        asked = [r.get("Path", "") for r in self.phone.Requests("com.apple.afc")]
        self.assertTrue(any(FOLDER + "/E.mp3" in p for p in asked))
        self.assertEqual([], [p for p in asked if "cloudassets" in p.lower()])

    def test_artwork(self):
        picture = self.Local("art/cover.jpg")
        missing = self.Local("art/none.jpg")
        os.makedirs(os.path.dirname(picture))
        host = Host.Connecting(self, Call("GetMusicShortcut", id="1001", width=100, picture=picture, path=""),
                               Call("GetMusicShortcut", id="1002", width=100, picture=missing, path=""),
                               Call("GetVideoShortcut", id="1001", width=100, picture=picture + "2", path=""))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.assertEqual(0, host.Next({"call": "GetMusicShortcut"})["code"])
        with open(picture, "rb") as f:
            self.assertEqual(ART, f.read())
        self.assertEqual(-1, host.Next({"call": "GetMusicShortcut"})["code"])
        self.assertFalse(os.path.exists(missing))
        self.assertEqual(0, host.Next({"call": "GetVideoShortcut"})["code"])
        with open(picture + "2", "rb") as f:
            self.assertEqual(ART, f.read())


def video_library(version):
    """Every video kind with a present file; five movies M1..M5; a missing TV show; 0x408 and 0x400 music videos;
    podcasts (4 and 0x100) in albums P7 (made first: the lower album id) and P12."""
    lib = medialib.Library(version)
    n = [0]

    def item(kind, title, exists=True, album=None, created=500000000, modified=0):
        n[0] += 1
        lib.Item(200 + n[0], kind, title, sync_id=2000 + n[0], folder=FOLDER, location="V%d.m4v" % n[0],
                 exists=exists, album=album, created=created, modified=modified, size=100 + n[0], duration=n[0])

    for m in range(1, 6):
        item(MOVIE, "M%d" % m, modified=510000000)
    item(TV, "TV gone", exists=False)
    item(TV, "TV")
    item(MUSIC_VIDEO, "MV a")
    item(MUSIC_VIDEO_ALSO, "MV b")
    item(HOME, "Home")
    item(ITUNESU, "U a")
    item(ITUNESU_AUDIO, "U b")
    item(PODCAST, "P7 a", album="P7")
    item(VIDEO_PODCAST, "P7 b", album="P7")
    item(VIDEO_PODCAST, "P7 gone", album="P7", exists=False)
    item(PODCAST, "P12", album="P12")
    return lib


def camera_roll(version):
    """A camera roll of .MOV, .mp4, .m4v, .JPG and a trashed .MOV (iOS 6 and 7 keep no trashed state)."""
    lib = photodb.Library(version)
    for pk, name, trashed in ((1, "IMG_1.MOV", 0), (2, "IMG_2.mp4", 0), (3, "IMG_3.m4v", 0), (4, "IMG_4.JPG", 0),
                              (5, "IMG_5.MOV", 1)):
        lib.Asset(pk, filename=name, trashed=trashed)
    lib.Album(2, 1000, "Camera Roll", members=[1, 2, 3, 4, 5])
    return lib


class HostVideoListTest(NeedsHost, scene.CatalogueTestCase):
    def Phone(self, version, photos=True):
        files = video_library(version).Files()
        if photos:
            files.update(camera_roll(version if medialib.version_number(version) >= 600 else "6.1").Files())
        return self.AddPhone(self.Udid(0), values={"ProductVersion": version}, files=files, flags={"Paired": True})

    @staticmethod
    def Albums(host):
        albums = host.Next({"call": "GetVideoAlbum"})
        assert albums["code"] == 0, albums
        return [(a["AlbumID"], a["AlbumName"], a["Count"]) for a in albums["result"]]

    def test_albums_from_ios7(self):
        self.Phone("8.3")  # the item query that reads date_created
        pages = [("2-2", "ID_Movie", 2, 2), ("4-2", "ID_Movie", 4, 2), ("beyond", "ID_Movie", 9, 2),
                 ("zero", "ID_Movie", 1, 0), ("zero-start", "ID_Movie", 0, 0), ("negative", "ID_Movie", -3, -1),
                 ("mv", "ID_MusicVideo", 0, 100), ("podcast", "ID_Podcast", 0, 100), ("u", "ID_iTunesU", 0, 100),
                 ("tv", "ID_TVShow", 0, 100), ("home", "ID_HomeVideo", 0, 100), ("camera", "ID_CameraVideo", 0, 9)]
        host = Host.Connecting(self, Call("GetVideoAlbum"),
                               *[Call("GetVideo", album=a, start=s, count=c, user=u) for u, a, s, c in pages],
                               Call("GetVideo", album="Movie", start=0, count=9, user="bad"),
                               Call("GetVideo", album="ID_", start=0, count=9, user="bad"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.assertEqual([("ID_Movie", "$Movies$", 5), ("ID_TVShow", "$TVShows$", 1),
                          ("ID_MusicVideo", "$MusicVideos$", 2), ("ID_HomeVideo", "$HomeVideo$", 1),
                          ("ID_iTunesU", "$iTunesU$", 2), ("ID_Podcast", "$Podcasts$", 2),
                          ("ID_CameraVideo", "$CameraVideo$", 2)], self.Albums(host))
        listed = {}
        for u, _, _, _ in pages:
            line = host.Next({"call": "GetVideo", "user": u})
            self.assertEqual(0, host.Next({"call": "GetVideo"})["code"])
            listed[u] = line["list"]
        names = {u: [v["ShowName"][:-4] for v in videos] for u, videos in listed.items()}
        self.assertEqual({"2-2": ["M3", "M4"], "4-2": ["M5"], "beyond": [], "zero": [],
                          "zero-start": ["M1", "M2", "M3", "M4", "M5"],
                          "negative": ["M1", "M2", "M3", "M4", "M5"], "mv": ["MV b", "MV a"],
                          "podcast": ["P12", "P7 a", "P7 b", "P7 gone"], "u": ["U a", "U b"],
                          "tv": ["TV", "TV gone"], "home": ["Home"], "camera": []}, names)
        movie = listed["4-2"][0]
        self.assertEqual(("2005", FOLDER + "/V5.m4v", "M5.m4v", 105, 5, 1), (
            movie["ID"], movie["Path"], movie["ShowName"], movie["Size"], movie["Duration"], movie["Exist"]))
        self.assertNotEqual(movie["CreateTime"], movie["ModifyTime"])
        home = listed["home"][0]
        self.assertEqual(home["CreateTime"], home["ModifyTime"])  # a modification time of 0 is the creation time
        self.assertEqual([1, 0], [v["Exist"] for v in listed["tv"]])
        for _ in range(2):
            self.assertEqual(2, host.Next({"call": "GetVideo"})["code"])
        self.assertTrue(host.Quiet({"call": "GetVideo", "user": "bad"}, 1))

    def test_albums_before_ios7(self):
        self.Phone("6.9.9")
        host = Host.Connecting(self, Call("GetVideoAlbum"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.assertEqual([("ID_Movie", "$Movies$", 5), ("ID_TVShow", "$TVShows$", 1),
                          ("ID_MusicVideo", "$MusicVideos$", 2), ("ID_Podcast", "$Podcasts$", 2),
                          ("ID_CameraVideo", "$CameraVideo$", 3)], self.Albums(host))

    def test_no_camera_videos_before_ios6(self):
        self.Phone("5.1")
        host = Host.Connecting(self, Call("GetVideoAlbum"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.assertEqual(("ID_CameraVideo", "$CameraVideo$", 0), self.Albums(host)[-1])


if __name__ == "__main__":
    unittest.main()
