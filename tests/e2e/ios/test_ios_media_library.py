"""Reading the media library of simulated iPhones from iOS 5.1 to 10.1.1: the item, playlist and artwork forms each
release reads, the fields, missing rows and files, playlist blobs, the WAL log, broken and missing databases, second
parses and Reset, artwork copies, the temporary copies, and the audio and video sizes of the device information."""
import json
import os
import shutil
import struct
import sys
import unittest

from iosprobe import DeviceTestCase, Host, NeedsHost, private_tmp_available

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios"))
from iossim import medialib  # noqa: E402
from iossim.medialib import ORIGINALS, best_relative, cache_path, token_relative  # noqa: E402

BIG = 0x7FFFFFFF00000001
NEG = -5
MUSIC, AUDIOBOOK, PODCAST, ITUNESU_AUDIO, VIDEO_PODCAST, TV, MUSIC_VIDEO, MOVIE, ITUNESU, HOME, RINGTONE, EPUB = (
    8, 2, 4, 0x20, 0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x10000)
ART = bytes(range(256)) * 3
RELEASES = ["5.1", "7.1.2", "8.0", "8.3", "8.4", "10.1", "10.1.1"]


def artwork_path(version, pid, cache_id=12345, format_id=3):
    """The artwork path a release reads for an item with artwork in every form, or None."""
    v = medialib.version_number(version)
    if v >= 840:
        return ORIGINALS + token_relative(pid)
    if v >= 800:
        return ORIGINALS + best_relative(pid)
    if v >= 600:
        return cache_path(cache_id, format_id)
    return None


def standard_library(version):
    """Items with every field, without store or extra rows, with a missing file and a NULL location; visible,
    hidden and special playlists with members by rows or by blobs of 20, 7 and 0 bytes; artwork for one item. The
    last two items are written late: in WAL mode they are only in the log."""
    lib = medialib.Library(version)
    lib.Item(BIG, media_type=MUSIC, title="Alpha", sync_id=-77, folder="iTunes_Control/Music/F07", location="3A9C.mp3",
             created=400000000, size=4096, modified=410000000, year=2016, duration=215000, bpm=120, comment="Fine",
             artist="Artist", album="Album", album_artist="Band", composer="Writer", genre="Rock", disc=(1, 2),
             track=(3, 12), exists=True)
    lib.Item(NEG, media_type=MOVIE, title="Beta", folder="iTunes_Control/Music/F08", location="MOVI.m4v", size=70000)
    lib.Item(3, media_type=MUSIC, title="Gamma", folder="iTunes_Control/Music/F08", location="", late=True)
    lib.Item(4, media_type=RINGTONE, extra=False, sync_id=44, folder="iTunes_Control/Ringtones", late=True)
    lib.Playlist(20, "Road", members=[BIG, 4, 999])
    lib.Playlist(21, "Hidden", members=[BIG], hidden=1)
    lib.Playlist(22, "Special", members=[BIG], kind=4)
    lib.Playlist(23, "Empty", members=[], blob=b"")
    lib.Playlist(24, "Twenty", members=[4, BIG], blob=struct.pack("<qq", 4, BIG) + b"\1\2\3\4")
    lib.Playlist(25, "Seven", members=[], blob=b"\1" * 7)
    lib.Artwork(BIG, ART, cache_id=12345, format_id=3)
    return lib


def expected_standard(version):
    """(items by pid, bySync as {sync: pid}, syncToPid, pidToSync, types, playlists, lists, artwork)."""
    v = medialib.version_number(version)
    oldest, newest = v < 700, v >= 840
    blank = dict(disc=0, discs=0, track=0, tracks=0, title="", location="", added=0, size=0, modified=0, year=0,
                 duration=0, bpm=0, comment="", artist="", albumPid=0, album="", albumArtist="", composer="",
                 genre="", exist=0, operator=0)
    alpha = dict(blank, pid=BIG, sync=BIG if oldest else -77, type=MUSIC, kind=1, disc=1, discs=2, track=3, tracks=12,
                 title="Alpha", location="iTunes_Control/Music/F07/3A9C.mp3", size=4096, modified=410000000,
                 added=410000000 if newest else 400000000, year=2016, duration=215000, bpm=120, comment="Fine",
                 artist="Artist", albumPid=(1 << 33) + 1, album="Album", albumArtist="Band", composer="Writer",
                 genre="Rock", exist=1)
    beta = dict(blank, pid=NEG, sync=NEG if oldest else 0, type=MOVIE, kind=2, title="Beta",
                location="iTunes_Control/Music/F08/MOVI.m4v", size=70000)
    gamma = dict(blank, pid=3, sync=3 if oldest else 0, type=MUSIC, kind=1, title="Gamma")
    ring = dict(blank, pid=4, sync=4 if oldest else 44, type=RINGTONE, kind=0x4000)
    items = {i["pid"]: i for i in (alpha, beta, gamma, ring)}
    if oldest:
        by_sync = {p: p for p in items}
        sync_to_pid = dict(by_sync)
    else:
        by_sync = {-77: BIG, 0: 3, 44: 4}  # the last item without a store row holds key 0
        sync_to_pid = {-77: BIG, 44: 4}
    pid_to_sync = {p: i["sync"] for p, i in items.items()}
    types = {MUSIC: [BIG, 3], MOVIE: [NEG], RINGTONE: [4]}
    playlists = {20: "Road", 23: "Empty", 24: "Twenty", 25: "Seven"}
    lists = {20: [BIG, 4], 23: [], 24: [4, BIG], 25: []}
    path = artwork_path(version, BIG)
    artwork = {BIG: path} if path else {}
    return items, by_sync, sync_to_pid, pid_to_sync, types, playlists, lists, artwork


def pairs(dump, key):
    return {k: v for k, v in dump[key]}


class MediaLibraryTestCase(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.private_tmp = private_tmp_available()
        self.count = 0
        self.probe = None

    def Phone(self, version, files):
        self.count += 1
        udid = "0000%04d-%016X" % (medialib.version_number(version) % 10000, self.count)
        self.AddPhone(udid, values={"ProductVersion": version, "ProductType": "iPhone9,1"}, files=files,
                      flags={"Paired": True})
        return udid

    def Root(self, udid):
        return os.path.join(self.tmp, udid, "fs")

    def Connect(self, udid):
        """One probe for the test, moved to the phone and connected."""
        if self.probe is None:
            self.probe = self.Probe(udid, private_tmp=self.private_tmp)
        else:
            self.assertEqual(self.probe("wait", udid, "USB"), {"wait": True})
        self.assertEqual(self.probe("connect"), {"connect": 0})
        return self.probe

    def AssertNoCopies(self):
        if self.private_tmp:
            self.assertEqual(self.probe.TmpEntries(), [])


class MediaLibraryReadTest(MediaLibraryTestCase):
    def test_release_chooses_item_playlist_and_artwork_forms(self):
        lib = medialib.Library("10.1.1", every_table=True)
        lib.Item(11, title="A", sync_id=111, created=1000, modified=2000, folder="iTunes_Control/Music/F01",
                 location="AAAA.mp3", exists=True)
        lib.Item(12, title="B", sync_id=122, created=1001, modified=0)
        lib.Playlist(30, "Mix", members=[12, 11], blob=struct.pack("<q", 11))
        lib.Artwork(11, ART, cache_id=12345, format_id=3)
        files = lib.Files()
        # (version, sync ids of 11 and 12, added times of 11 and 12, members of 30, artwork of 11)
        rows = [("5.1", (11, 12), (1000, 1001), [11], None),
                ("6.9.9", (11, 12), (1000, 1001), [11], cache_path(12345, 3)),
                ("7.0", (111, 122), (1000, 1001), [11], cache_path(12345, 3)),
                ("7.1.2", (111, 122), (1000, 1001), [11], cache_path(12345, 3)),
                ("8.0", (111, 122), (1000, 1001), [11], ORIGINALS + best_relative(11)),
                ("8.3.9", (111, 122), (1000, 1001), [11], ORIGINALS + best_relative(11)),
                ("8.4", (111, 122), (2000, 0), [11], ORIGINALS + token_relative(11)),
                ("10.1", (111, 122), (2000, 0), [11], ORIGINALS + token_relative(11)),
                ("10.1.1", (111, 122), (2000, 0), [12, 11], ORIGINALS + token_relative(11))]
        phones = [(row, self.Phone(row[0], files)) for row in rows]
        for (version, syncs, added, members, art), udid in phones:
            with self.subTest(version=version):
                dump = self.Connect(udid)("medialib")
                items = {i["pid"]: i for i in dump["items"]}
                self.assertEqual((items[11]["sync"], items[12]["sync"]), syncs)
                self.assertEqual((items[11]["added"], items[12]["added"]), added)
                self.assertEqual(pairs(dump, "syncToPid"), {syncs[0]: 11, syncs[1]: 12})
                self.assertEqual(pairs(dump, "lists"), {30: members})
                self.assertEqual(pairs(dump, "artwork"), {11: art} if art else {})
                self.assertEqual(items[11]["exist"], 1)

    def test_each_release_schema(self):
        phones = [(v, self.Phone(v, standard_library(v).Files(wal=i % 2 == 0))) for i, v in enumerate(RELEASES)]
        for version, udid in phones:
            with self.subTest(version=version):
                dump = self.Connect(udid)("medialib")
                self.AssertNoCopies()
                items, by_sync, sync_to_pid, pid_to_sync, types, playlists, lists, artwork = expected_standard(version)
                self.assertEqual([i["pid"] for i in dump["items"]], sorted(items))
                for item in dump["items"]:
                    self.assertEqual(item, items[item["pid"]])
                self.assertEqual({s: i["pid"] for s, i in dump["bySync"]}, by_sync)
                self.assertEqual(pairs(dump, "syncToPid"), sync_to_pid)
                self.assertEqual(pairs(dump, "pidToSync"), pid_to_sync)
                self.assertEqual(pairs(dump, "types"), types)
                self.assertEqual({p["pid"]: p["name"] for p in dump["playlists"]}, playlists)
                self.assertEqual({(p["hidden"], p["operator"]) for p in dump["playlists"]}, {(0, 0)})
                self.assertEqual(pairs(dump, "lists"), lists)
                self.assertEqual(pairs(dump, "artwork"), artwork)
                if artwork:
                    target = os.path.join(self.tmp, "art-%s.jpg" % version)
                    self.assertEqual(self.probe("medialib", "art", items[BIG]["sync"], target), {"art": True})
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), ART)

    def test_cache_artwork_tries_the_rows_format_first(self):
        lib = medialib.Library("7.1.2")
        for pid in (1, 2, 3):
            lib.Item(pid, title="T%d" % pid, sync_id=pid * 10)
        lib.Artwork(1, b"format three", cache_id=12345, format_id=3)
        lib.Artwork(2, b"fallback", cache_id=77, format_id=5, fallback=True)
        lib.Artwork(3, b"", cache_id=78, format_id=5, write=False)
        files = lib.Files()
        files[cache_path(12345, medialib.FALLBACK_FORMAT)] = b"fallback of one"
        probe = self.Connect(self.Phone("7.1.2", files))
        self.assertEqual(pairs(probe("medialib"), "artwork"),
                         {1: "/iTunes_Control/iTunes/Artwork/8c/b2237d679ca88db_3.jpg",
                          2: cache_path(77, medialib.FALLBACK_FORMAT)})
        target = os.path.join(self.tmp, "art.jpg")
        # (sync id, copied): artwork found, none read for the item, a sync id the model does not hold, sync id 0
        for sync_id, copied in ((20, True), (30, False), (55, False), (0, False)):
            with self.subTest(sync_id=sync_id):
                self.assertEqual(probe("medialib", "art", sync_id, target), {"art": copied})
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"fallback")

    def test_artwork_file_missing_on_the_phone(self):
        lib = medialib.Library("8.4")
        lib.Item(1, title="T", sync_id=10)
        lib.Artwork(1, b"", write=False)
        probe = self.Connect(self.Phone("8.4", lib.Files()))
        self.assertEqual(pairs(probe("medialib"), "artwork"), {1: ORIGINALS + token_relative(1)})
        target = os.path.join(self.tmp, "art.jpg")
        self.assertEqual(probe("medialib", "art", 10, target), {"art": False})
        self.assertFalse(os.path.exists(target))

    def test_rows_only_in_the_log_are_read(self):
        for version in ("7.1.2", "10.1.1"):
            with self.subTest(version=version):
                files = standard_library(version).Files(wal=True)
                self.assertIn(medialib.PHONE_DB + "-wal", files)
                dump = self.Connect(self.Phone(version, files))("medialib")
                self.assertEqual(sorted(i["pid"] for i in dump["items"]), sorted([BIG, NEG, 3, 4]))
                # Without its log the same database lacks the late rows.
                dump = self.Connect(self.Phone(version, standard_library(version).Files(wal=True, keep_wal=False)))(
                    "medialib")
                self.assertEqual(sorted(i["pid"] for i in dump["items"]), sorted([BIG, NEG]))


class MediaLibraryStateTest(MediaLibraryTestCase):
    def Counts(self, dump):
        return {key: len(dump[key]) for key in ("items", "bySync", "syncToPid", "pidToSync", "types", "playlists",
                                                "lists", "artwork")}

    def test_broken_databases_read_as_far_as_they_go(self):
        missing = medialib.Library("10.1.1")
        missing.drop = {"lyrics"}
        for pid in (1, 2):
            missing.Item(pid, title="T%d" % pid, sync_id=pid)
        missing.Playlist(20, "Road", members=[1, 2])
        missing.Artwork(1, b"x")
        # (case, phone files, expected counts)
        none = dict(items=0, bySync=0, syncToPid=0, pidToSync=0, types=0, playlists=0, lists=0, artwork=0)
        cases = [("a missing table", missing.Files(), dict(none, playlists=1, lists=1, artwork=1)),
                 ("no database file", {medialib.PHONE_DB: b"not a database" * 100}, none)]
        for case, files, counts in cases:
            with self.subTest(case=case):
                probe = self.Connect(self.Phone("10.1.1", files))
                dump = probe("medialib")
                self.assertEqual(self.Counts(dump), counts)
                self.assertEqual(probe("medialib", "parse"), {"parse": True})
                self.AssertNoCopies()
        probe = self.Connect(self.Phone("10.1.1", {}))
        self.assertEqual(self.Counts(probe("medialib")), none)
        self.assertEqual(probe("medialib", "parse"), {"parse": False})

    def test_second_parse_failed_parse_and_reset(self):
        udid = self.Phone("10.1.1", standard_library("10.1.1").Files(wal=True))
        probe = self.Connect(udid)
        first = probe("medialib")
        self.assertEqual(probe("medialib", "parse"), {"parse": True})
        second = probe("medialib")
        self.assertEqual(pairs(second, "types"), {t: pids * 2 for t, pids in pairs(first, "types").items()})
        self.assertEqual({k: v for k, v in second.items() if k != "types"},
                         {k: v for k, v in first.items() if k != "types"})
        # The database gone: the parse fails and the model stays as it was.
        root = self.Root(udid)
        shutil.rmtree(os.path.join(root, "iTunes_Control", "iTunes"))
        self.assertEqual(probe("medialib", "parse"), {"parse": False})
        self.assertEqual(probe("medialib"), second)
        self.AssertNoCopies()
        # Reset reads the phone's new library, or leaves an empty model while there is none.
        lib = medialib.Library("10.1.1")
        lib.Item(9, title="New", sync_id=90)
        lib.Playlist(40, "Fresh", members=[9])
        medialib_files = lib.Files()
        for path, data in medialib_files.items():
            os.makedirs(os.path.dirname(root + path), exist_ok=True)
            with open(root + path, "wb") as f:
                f.write(data)
        self.assertEqual(probe("medialib", "reset", 0), {"reset": True})
        dump = probe("medialib")
        self.assertEqual(([i["pid"] for i in dump["items"]], pairs(dump, "lists")), ([9], {40: [9]}))
        os.remove(root + medialib.PHONE_DB)
        self.assertEqual(probe("medialib", "reset", 0), {"reset": True})
        self.assertEqual(self.Counts(probe("medialib")), dict.fromkeys(self.Counts(dump), 0))
        self.AssertNoCopies()


class MediaSizesHostTest(NeedsHost, MediaLibraryTestCase):
    def test_device_information_sums_audio_and_video(self):
        lib = medialib.Library("10.1.1")
        sizes = [(MUSIC, 1), (AUDIOBOOK, 20), (ITUNESU_AUDIO, 300), (RINGTONE, 4000), (MOVIE, 50000),
                 (ITUNESU, 600000), (MUSIC_VIDEO, 7000000), (PODCAST, 80000000), (TV, 100000000),
                 (HOME, 200000000), (VIDEO_PODCAST, 400000000), (EPUB, 999)]
        for n, (media_type, size) in enumerate(sizes, 1):
            lib.Item(n, media_type=media_type, title="T%02d" % n, sync_id=n, size=size)
        udid = self.Phone("10.1.1", lib.Files())
        host = Host(self.env, os.path.join(self.tmp, "work"), "--wait", "60", "--call", "ConnectToDevice",
                    "--call", 'GetDeviceInfo={"more":1}')
        self.addCleanup(host.close)
        self.assertEqual(host.Next({"event": "attached"})["id"], udid)
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        info = host.Next({"call": "GetDeviceInfo"})
        print(json.dumps(info))
        self.assertEqual(info["code"], 0)
        self.assertEqual((info["result"]["AudioSize"], info["result"]["VideoSize"]), (4321, 787650000))


if __name__ == "__main__":
    unittest.main()
