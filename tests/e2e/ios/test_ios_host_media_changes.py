"""The sample host's media changes against a simulated iPhone, each carried out by one media sync that the phone takes
in (its media library, its iTunes database, its ringtone list) and read back with the listings: playlists added,
renamed, deleted and given tracks; music imported into the fixed albums and playlists, deleted or taken out of
playlists; a video imported with a one-picture cover; ringtones imported (an "m4r" as it is, other files renamed) and
deleted; and the failures: a sync that cannot start, a full phone, a file that gives no track, a request that is not
JSON, a refused ringtone list."""
import json
import os
import plistlib
import shutil
import unittest

import catalogscene as scene
from iosprobe import Host, NeedsHost
from test_ios_atc import HOST_GRAPPA, PREFS, prefs
from test_ios_host_media_list import music_library, ringtone_files
from test_ios_mediasync import DB, KEY, RESOURCES, itdb_ref

MEDIA_PLIST = "/iTunes_Control/Sync/Media/Sync_0000000C.plist"


def Call(operation, **args):
    return "%s=%s" % (operation, json.dumps(args, separators=(",", ":")))


class MediaChangeTestCase(NeedsHost, scene.CatalogueTestCase):
    MEDIA = ["cover.jpg", "My.Song.mp3", "tagged.mp3", "clip.MOV", "lecture.M4A"]

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # Untagged copies, so each takes its title from its file's name.
        for name in ("Bell.M4R", "Song.mp3", "Chime"):
            shutil.copyfile(os.path.join(cls.media, "My.Song.mp3"), os.path.join(cls.media, name))

    def Phone(self, flags=None, files=None):
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            database = f.read()
        tree = dict(music_library().Files(), **ringtone_files())
        tree.update({PREFS: prefs(), DB: database, "/iTunes_Control/Sync/Media/": None,
                     "/iTunes_Control/Ringtones/Sync/": None}, **(files or {}))
        self.phone = self.AddPhone(self.Udid(0), values={"ProductVersion": "9.3"}, files=tree,
                                   flags=dict({"Paired": True, "DatabaseSigningKey": KEY}, **(flags or {})))
        return self.phone

    def Host(self, *calls, work="work"):
        folder = os.path.join(self.tmp, work)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Tavro.ini"), "w") as f:
            f.write("[Tavro]\nDatabaseSigningKey=%s\nSyncHostGrappa=%s\n" % (KEY, HOST_GRAPPA.hex()))
        host = Host.Connecting(self, *calls, work=work)
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        return host

    @staticmethod
    def Done(host, call, timeout=60):
        """The result line of the call (its list lines skipped)."""
        while True:
            line = host.Next({"call": call}, timeout=timeout)
            if "code" in line:
                return line

    @staticmethod
    def Listed(host, call, user):
        line = host.Next({"call": call, "user": user}, timeout=60)
        assert host.Next({"call": call}, timeout=60)["code"] == 0
        return line["list"]

    def Taken(self):
        """What the phone applied of each media sync's Sync plist, oldest first."""
        return [r["Applied"] for r in self.phone.Requests("mediatake")]

    def PhoneDatabase(self):
        with open(os.path.join(self.phone.root, DB.lstrip("/")), "rb") as f:
            return itdb_ref.table(itdb_ref.parse_file(f.read()).sets)

    def Signed(self):
        """The plists' verdicts, and how many times the media plist's signature was found right once both files of a
        sync were there (a sync that writes one before the other briefly pairs it with the last sync's)."""
        verdicts = self.phone.Requests("syncplist")
        return ({r["Verdict"] for r in verdicts if not r["Path"].endswith(".cig")},
                sum(1 for r in verdicts if r["Path"].endswith(".cig") and r["Verdict"] == "signed"))


class HostPlaylistChangeTest(MediaChangeTestCase):
    def test_playlists_added_renamed_deleted_and_filled(self):
        self.Phone()
        host = self.Host(Call("AddMusicAlbum", name="Trip"), Call("UpdateMusicAlbum", album="7", name="Renamed"),
                         Call("DeleteMusicAlbum", album="3"), Call("DeleteMusicAlbum", album="ID_Audio"),
                         Call("AddMusicToPlayList", items=[{"ID": "1004"}, {"ID": "999"}, {"ID": "1004"}],
                              album="7"),
                         Call("GetMusicAlbum"), Call("GetMusic", album="7", start=0, count=10, user="seven"))
        added = self.Done(host, "AddMusicAlbum")
        self.assertEqual(0, added["code"], added)
        album = added["result"]
        self.assertEqual(("Trip", 1, 1, 1, 0), (album["AlbumName"], album["CanImport"], album["CanDeleteChild"],
                                                album["CanDeleteAlbum"], album["Count"]))
        for call in ("UpdateMusicAlbum", "DeleteMusicAlbum", "DeleteMusicAlbum", "AddMusicToPlayList"):
            self.assertEqual(0, self.Done(host, call)["code"], call)
        albums = self.Done(host, "GetMusicAlbum")["result"]
        self.assertEqual(sorted([("7", "Renamed", 3), ("1234", "Mix", 3), (album["AlbumID"], "Trip", 0)],
                                key=lambda a: int(a[0])),
                         [(a["AlbumID"], a["AlbumName"], a["Count"]) for a in albums if a["CanDeleteAlbum"] == 1])
        # Unknown ids are skipped; a track added twice is a member twice.
        self.assertEqual(["1002", "1004", "1004"], [m["ID"] for m in self.Listed(host, "GetMusic", "seven")])
        self.assertEqual([["insert_playlist"], ["update_playlist"], ["delete_playlist"], [], ["update_playlist"]],
                         self.Taken())
        self.assertEqual(({"good"}, 5), self.Signed())
        self.assertIn("Trip", [p.get("Name") for p in self.PhoneDatabase()["playlists"]])


class HostMusicChangeTest(MediaChangeTestCase):
    def test_imports_into_albums_and_playlists_then_deletions(self):
        self.Phone()
        song, tagged, lecture = (self.Media(n) for n in ("My.Song.mp3", "tagged.mp3", "lecture.M4A"))
        host = self.Host(Call("ImportMusic", items=[{"Path": song}, {"Path": tagged}], album="ID_Audio"),
                         Call("ImportMusic", items=[{"Path": lecture}], album="ID_AudioBook"),
                         Call("ImportMusic", items=[{"Path": song}], album="1234"),
                         Call("ImportMusic", items=[{"Path": song}], album="Podcast"),
                         Call("ImportMusic", items=[{"Path": song}], album="ID_"),
                         Call("ImportMusic", items=[], album="ID_Audio"),
                         Call("DeleteMusic", items=[{"ID": "1001"}]), Call("DeleteMusic", items=[{"ID": "1003"}]),
                         Call("GetMusicAlbum"),
                         *[Call("GetMusic", album=a, start=0, count=50, user=a)
                           for a in ("ID_Audio", "ID_AudioBook", "1234", "3")])
        first = self.Done(host, "ImportMusic")
        self.assertEqual(0, first["code"], first)
        records = first["result"]
        self.assertEqual(["My.Song.mp3", "Tagged.mp3"], [r["ShowName"] for r in records])
        self.assertEqual(["Unknow", "Ann"], [r["Artist"] for r in records])
        for r in records:
            self.assertRegex(r["Path"], r"^/iTunes_Control/Music/F\d\d/[^/:]+\.mp3$")
            self.assertEqual(1, r["Exist"])
            self.assertEqual(os.path.getsize(song if r["Artist"] == "Unknow" else tagged), r["Size"])
        imported = {"audio": [r["ID"] for r in records]}
        for key in ("book", "1234", "podcast", "id_"):
            line = self.Done(host, "ImportMusic")
            self.assertEqual(0, line["code"], (key, line))
            imported[key] = [r["ID"] for r in line["result"]]
        empty = self.Done(host, "ImportMusic")
        self.assertEqual((0, []), (empty["code"], empty["result"]))
        for _ in range(2):
            self.assertEqual(0, self.Done(host, "DeleteMusic")["code"])
        self.Done(host, "GetMusicAlbum")
        listed = {a: [m["ID"] for m in self.Listed(host, "GetMusic", a)] for a in ("ID_Audio", "ID_AudioBook", "1234",
                                                                                   "3")}
        audio = set(listed["ID_Audio"])
        # Music, the playlist's and the one-piece ids' imports are music; 1003 (in no playlist) is gone, 1001 (in
        # playlists 3 and 1234) only left both.
        for key in ("audio", "1234", "podcast", "id_"):
            self.assertTrue(set(imported[key]) <= audio, (key, listed))
        self.assertTrue({"1001", "1002", "1004", "1005"} <= audio)
        self.assertNotIn("1003", audio)
        self.assertEqual(imported["book"], [i for i in listed["ID_AudioBook"] if i != "1006"])
        self.assertEqual(["1004", "1002"] + imported["1234"], listed["1234"])
        self.assertEqual(["1005"], listed["3"])
        taken = self.Taken()
        self.assertEqual(["insert_track", "insert_track"], taken[0])
        self.assertEqual(["insert_track", "update_playlist"], taken[2])
        self.assertEqual([[], ["update_playlist", "update_playlist"], ["delete_track"]], taken[5:8])
        with open(os.path.join(self.phone.root, MEDIA_PLIST.lstrip("/")), "rb") as f:
            last = plistlib.load(f)["operations"]
        self.assertEqual([("delete_track", 1003), ("update_db_info", None)],
                         [(op["operation"], op["pid"] if op["operation"] != "update_db_info" else None)
                          for op in last])
        tracks = {t.get("Title") for t in self.PhoneDatabase()["tracks"]}
        self.assertTrue({"My.Song", "Tagged", "Lecture"} <= tracks, tracks)

    def test_video_import_and_deletion(self):
        self.Phone()
        clip = self.Media("clip.MOV")
        host = self.Host(Call("ImportVideo", items=[{"Path": clip}], album="ID_HomeVideo"),
                         Call("GetVideoAlbum"), Call("GetVideo", album="ID_HomeVideo", start=0, count=9, user="home"))
        line = self.Done(host, "ImportVideo")
        self.assertEqual(0, line["code"], line)
        [video] = line["result"]
        self.assertEqual(("Clip.MOV", 1), (video["ShowName"], video["Exist"]))
        self.assertRegex(video["CreateTime"], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(video["CreateTime"], video["ModifyTime"])
        self.Done(host, "GetVideoAlbum")
        self.assertEqual([video["ID"]], [v["ID"] for v in self.Listed(host, "GetVideo", "home")])
        with open(os.path.join(self.phone.root, "Airlock", "Media", "Artwork", video["ID"]), "rb") as f:
            cover = f.read()
        self.assertTrue(cover.startswith(b"\xff\xd8"))
        self.assertEqual(1, cover.count(b"\xff\xd8\xff"))  # one picture
        host.close()
        host = self.Host(Call("DeleteVideo", items=[{"ID": video["ID"]}]), Call("GetVideoAlbum"),
                         Call("GetVideo", album="ID_HomeVideo", start=0, count=9, user="after"), work="second")
        self.assertEqual(0, self.Done(host, "DeleteVideo")["code"])
        self.Done(host, "GetVideoAlbum")
        self.assertEqual([], self.Listed(host, "GetVideo", "after"))
        self.assertEqual(["delete_track"], self.Taken()[-1])


class HostMediaChangeFailureTest(MediaChangeTestCase):
    def test_no_sync_full_phone(self):
        song = self.Media("My.Song.mp3")
        self.Phone(flags={"DisabledServices": ["com.apple.atc"], "FSFreeBytes": os.path.getsize(song)})
        host = self.Host(Call("AddMusicAlbum", name="Trip"), Call("DeleteMusic", items=[{"ID": "1003"}]),
                         Call("ImportMusic", items=[{"Path": song}], album="ID_Audio"),
                         Call("ImportRingtone", items=[{"Path": self.Media("Bell.M4R")}]),
                         Call("GetRingtone", user="tones"))
        for call in ("AddMusicAlbum", "DeleteMusic"):
            line = self.Done(host, call)
            self.assertEqual(4001, line["code"], line)
            self.assertIn(line.get("result"), (None, ""))
        self.assertEqual(6002, self.Done(host, "ImportMusic")["code"])
        self.assertEqual(4001, self.Done(host, "ImportRingtone")["code"])
        self.assertEqual(["51"], [r["ID"] for r in self.Listed(host, "GetRingtone", "tones")])

    def test_file_without_track_and_requests_not_json(self):
        self.Phone()
        song = self.Media("My.Song.mp3")
        bad = [Call(name, items="not json", album="ID_Audio") for name in ("ImportMusic", "AddMusicToPlayList")]
        bad += [Call(name, items="not json") for name in ("DeleteMusic", "ImportRingtone", "DeleteRingtone")]
        notes = [self.Local(name, b"This is no music file\n") for name in ("notes.mp3", "notes.mov")]  # 22 bytes
        host = self.Host(Call("ImportMusic", items=[{"Path": song}, {"Path": self.Local("gone.mp3")},
                                                    {"Path": song}], album="ID_Audio"),
                         Call("ImportMusic", items=[{"Path": song}, {"Path": notes[0]}], album="ID_Audio"),
                         Call("ImportVideo", items=[{"Path": notes[1]}], album="ID_HomeVideo"),
                         Call("ImportRingtone", items=[{"Path": self.Media("Bell.M4R")}, {"Path": self.Local("x")}]),
                         *bad, Call("DeleteMusic", items=[]), Call("GetRingtone", user="tones"))
        for name in ("ImportMusic", "ImportMusic", "ImportVideo"):
            line = self.Done(host, name)
            self.assertEqual((100000, ""), (line["code"], line.get("result", "")), name)
        self.assertEqual(100000, self.Done(host, "ImportRingtone")["code"])
        for name in ("ImportMusic", "AddMusicToPlayList", "DeleteMusic", "ImportRingtone", "DeleteRingtone"):
            self.assertEqual(2, self.Done(host, name)["code"], name)
        self.assertEqual([], self.phone.Requests("syncplist"))  # nothing synced so far
        self.assertEqual(0, self.Done(host, "DeleteMusic")["code"])  # an empty request still syncs
        self.assertEqual([[]], self.Taken())  # and hands over none of the failed import's tracks
        self.assertEqual(["51"], [r["ID"] for r in self.Listed(host, "GetRingtone", "tones")])


class HostRingtoneChangeTest(MediaChangeTestCase):
    def test_imports_renamed_kept_and_deleted(self):
        self.Phone()
        names = ("Bell.M4R", "Song.mp3", "Chime")
        host = self.Host(Call("ImportRingtone", items=[{"Path": self.Media(n), "Param": "p%d" % i}
                                                       for i, n in enumerate(names)]),
                         Call("ImportMusic", items=[{"Path": self.Media("tagged.mp3")}], album="ID_Audio"),
                         Call("ImportRingtone", items=[{"Path": self.Media("lecture.M4A")}]),
                         Call("DeleteRingtone", items=[{"ID": "no number"}]),
                         Call("DeleteRingtone", items=[{"ID": "51"}]), Call("GetRingtone", user="tones"),
                         Call("GetMusic", album="ID_Audio", start=0, count=50, user="music"))
        progress = [host.Next({"call": "ImportRingtone"}, timeout=60)["progress"] for _ in names]
        self.assertEqual([(3, i, "p%d" % i, 3.0, float(i)) for i in range(3)],
                         [(p["kind"], p["step"], p["text"], p["first"], p["second"]) for p in progress])
        copies = []
        while True:
            line = host.Next({"call": "ImportRingtone"}, timeout=60)
            if "code" in line:
                break
            copies.append(line["progress"])
        # Then the ringtone copies (in the catalogue's order), each over its file's bytes, after the media sync's own
        # reports.
        copies = [p for p in copies if p["text"]]
        self.assertEqual([(3, 1), (3, 2), (3, 3)], [(p["kind"], p["step"]) for p in copies])
        sizes = [float(os.path.getsize(self.Media(n))) for n in names]
        self.assertEqual([("p%d" % i, sizes[i], sizes[i]) for i in range(3)],
                         sorted((p["text"], p["first"], p["second"]) for p in copies))
        self.assertEqual(0, line["code"], line)
        first = line["result"]
        self.assertEqual(["Bell", "Song", "Chime"], [r["ShowName"].rsplit(".", 1)[0] for r in first])
        # The name and phone path end as the file handed to the catalogue: Bell.M4R as it is, the others renamed.
        self.assertEqual([".M4R", ".m4r", ".m4r"], [r["Path"][-4:] for r in first])
        self.assertEqual([r["Path"][-4:] for r in first], [r["ShowName"][-4:] for r in first])
        self.assertEqual([(1, 1)] * 3, [(r["Exist"], r["AudioType"]) for r in first])
        music = self.Done(host, "ImportMusic")
        self.assertEqual(0, music["code"], music)
        second = self.Done(host, "ImportRingtone")
        self.assertEqual(0, second["code"], second)
        for _ in range(2):
            self.assertEqual(0, self.Done(host, "DeleteRingtone")["code"])
        tones = self.Listed(host, "GetRingtone", "tones")
        expected = sorted(r["ID"] for r in first + second["result"])
        self.assertEqual(expected, sorted(r["ID"] for r in tones))  # 51 deleted, the id without a number did nothing
        for r in first + second["result"]:
            with open(os.path.join(self.phone.root, r["Path"].lstrip("/")), "rb") as f:
                self.assertGreater(len(f.read()), 0)
        self.assertFalse(os.path.exists(os.path.join(self.phone.root, "iTunes_Control/Ringtones/R1.m4r")))
        # The music import between the two ringtone imports kept its track in the phone's database.
        self.assertIn(music["result"][0]["ID"], [m["ID"] for m in self.Listed(host, "GetMusic", "music")])
        titles = [t.get("Title") for t in self.PhoneDatabase()["tracks"]]
        self.assertTrue({"Tagged", "Bell", "Song", "Chime", "Lecture"} <= set(titles), titles)
        # The renamed copies and their folders are gone.
        leftovers = [os.path.join(d, n) for d, _, files in os.walk("/tmp/Orlinde") for n in files
                     if n in ("Song.m4r", "Chime.m4r", "src.mp3", "src.", "dest.m4r")]
        self.assertEqual([], leftovers)

    def test_failed_import_carried_out_by_a_later_deletion(self):
        self.Phone(flags={"RefuseServiceStarts": {"com.apple.atc": 1}})
        host = self.Host(Call("ImportRingtone", items=[{"Path": self.Media(n)} for n in ("Bell.M4R", "Chime")]),
                         Call("DeleteRingtone", items=[]), Call("GetRingtone", user="tones"))
        line = self.Done(host, "ImportRingtone")
        self.assertEqual((4001, ""), (line["code"], line.get("result", "")))
        self.assertEqual(0, self.Done(host, "DeleteRingtone")["code"])
        # Bell.M4R is still there to be copied; Chime's renamed copy went with the failed call, so it is dropped
        # rather than entered without its file.
        tones = self.Listed(host, "GetRingtone", "tones")
        self.assertEqual([("51", "Bell.m4r"), ("new", "Bell.M4R")],
                         sorted((t["ID"] if t["ID"] == "51" else "new", t["ShowName"]) for t in tones))
        titles = [t.get("Title") for t in self.PhoneDatabase()["tracks"]]
        self.assertIn("Bell", titles)
        self.assertNotIn("Chime", titles)

    def test_refused_ringtone_list_after_a_good_sync(self):
        self.Phone(flags={"AFCFailRename": {scene.RINGTONES: 10}})
        host = self.Host(Call("ImportRingtone", items=[{"Path": self.Media("Chime")}]),
                         Call("GetRingtone", user="tones"))
        line = self.Done(host, "ImportRingtone")
        self.assertEqual((100000, ""), (line["code"], line.get("result", "")))
        self.assertEqual(["51"], [t["ID"] for t in self.Listed(host, "GetRingtone", "tones")])


if __name__ == "__main__":
    unittest.main()
