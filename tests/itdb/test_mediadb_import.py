"""Tracks imported by mediadb from ffmpeg-made files: texts, kinds, covers, one-picture frames of their sizes, ids,
playlists, albums and artists, read back with the reference reader."""
import os
import struct
import subprocess
import tempfile
import unittest

import itdb_ref
import make_import_media
from mediadb_run import run

MEDIA = make_import_media.make(os.environ.get("ITDB_MEDIA") or os.path.join(tempfile.gettempdir(), "itdb-media"))
MUSIC, PODCAST, ITUNESU_AUDIO, TVSHOW, MUSICVIDEO, MOVIE, ITUNESU, HOMEVIDEO, RINGTONE, EPUB, PDF = (
    8, 4, 0x20, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x10000, 0x800000)


def jpeg_size(path):
    """Width and height of the first frame of a JPEG file."""
    with open(path, "rb") as f:
        data = f.read()
    at = 2
    while at + 9 < len(data):
        marker, length = data[at + 1], struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


def bright_box(path, size=None):
    """Size of the first picture of the file (scaled to size when given, as players turn it) and the box
    (left, top, right, bottom) around its bright samples."""
    scale = ["-s", "%dx%d" % size] if size else []
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                            "-of", "csv=p=0", path], check=True, capture_output=True, text=True).stdout
    width, height = size or tuple(int(v) for v in probe.strip().split(",")[:2])
    gray = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-frames:v", "1", *scale, "-f", "rawvideo",
                           "-pix_fmt", "gray", "-"], check=True, capture_output=True).stdout
    bright = [(i % width, i // width) for i, v in enumerate(gray[:width * height]) if v > 128]
    xs, ys = [x for x, _ in bright], [y for _, y in bright]
    return (width, height), (min(xs), min(ys), max(xs) + 1, max(ys) + 1)


class ImportTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.blank = self.path("blank.db")
        run("blank", self.blank)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def imported(self, name, media_type, db=None, playlist=None):
        """The imported track's line and the written database (read by the reference)."""
        out = self.path(name + ".db")
        words = ["import", db or self.blank, os.path.join(MEDIA, name), media_type, out]
        if playlist is not None:
            words.append(playlist)
        _, lines = run(*words)
        self.addCleanup(lambda: lines[0]["ArtworkFile"] and os.path.exists(lines[0]["ArtworkFile"]) and
                        os.remove(lines[0]["ArtworkFile"]))
        with open(out, "rb") as f:
            return lines[0], out, itdb_ref.parse_file(f.read())

    @staticmethod
    def objects(db, track_id):
        for s in db.sets:
            if s.type == 1:
                for item in s.body.items:
                    if itdb_ref.track_fields(item)["TrackID"] == track_id:
                        return [(m.type, m.text if m.kind == "string" else None) for m in item.mhods]
        return None

    def test_tagged_mp3_takes_its_tags_cover_album_and_artist(self):
        track, _, db = self.imported("tagged.mp3", MUSIC)
        self.assertEqual(("Tagged", "Ann", "Blue", "Jazz", "Cy", "Band", 2011),
                         (track["Title"], track["Artist"], track["Album"], track["Genre"], track["Composer"],
                          track["AlbumArtist"], track["Year"]))
        self.assertEqual([3, 4, 5, 12, 14, 22, 1, 2, 6], [t for t, _ in self.objects(db, track["TrackID"])])
        self.assertGreater(track["Duration"], 900)
        self.assertEqual((2011, 101, 1), (track["TrackID"], track["ArtworkID"], track["HasArtwork"] or 1))
        with open(track["ArtworkFile"], "rb") as f, open(os.path.join(MEDIA, "cover.jpg"), "rb") as cover:
            self.assertEqual(cover.read(), f.read())
        table = itdb_ref.table(db.sets)
        self.assertEqual([("Blue", "Ann", 2011)], [(a["Name"], a["Artist"], a["AlbumID"]) for a in table["albums"]])
        self.assertEqual([("Ann", 2012)], [(a["Name"], a["ArtistID"]) for a in table["artists"]])
        master = [p for p in table["playlists"] if p["IsMaster"]]
        # Both playlist sets hold the master playlist; each entry takes the next position.
        self.assertEqual([[[2011, 2]], [[2011, 3]]], [playlist["Entries"] for playlist in master])
        self.assertRegex(track["Location"], r"^:iTunes_Control:Music:F\d\d:[0-9A-F]{4}\.mp3$")
        self.assertEqual(os.path.getsize(os.path.join(MEDIA, "tagged.mp3")), track["Size"])

    def test_untitled_and_unreadable_files(self):
        track, _, db = self.imported("My.Song.mp3", MUSIC)
        self.assertEqual(("My.Song", "Unknow"), (track["Title"], track["Artist"]))
        self.assertIn((4, "Unknow"), self.objects(db, track["TrackID"]))
        table = itdb_ref.table(db.sets)
        self.assertEqual([("", "Unknow")], [(a.get("Name", ""), a["Artist"]) for a in table["albums"]])
        self.assertEqual(["Unknow"], [a["Name"] for a in table["artists"]])
        track, _, db = self.imported("noise.mp3", MUSIC)
        self.assertEqual(("noise", "", 0, 0), (track["Title"], track["Artist"], track["Duration"], track["ArtworkID"]))
        self.assertEqual([(1, "noise"), (2, track["Location"]), (6, "MPEG Audio")], self.objects(db, track["TrackID"]))
        table = itdb_ref.table(db.sets)
        self.assertEqual(([], []), (table["albums"], table["artists"]))

    def test_kinds_refined_by_extension(self):
        rows = [
            ("clip.MOV", PODCAST, 0x100, 6, "MPEG Video", r":iTunes_Control:Music:F\d\d:[0-9A-F]{4}\.MOV"),
            ("lecture.M4A", ITUNESU, ITUNESU_AUDIO, 0x200002, "MPEG Audio", r":iTunes_Control:Music:F\d\d:.{4}\.M4A"),
            ("ring.m4r", RINGTONE, RINGTONE, 0x4000, "Ringtone", r":iTunes_Control:Ringtones:[0-9A-F]{4}\.m4r"),
            ("paper.pdf", PDF, PDF, 0x800000, "PDF", r":Books:[0-9A-F]{4}\.pdf"),
            ("plain.epub", EPUB, EPUB, 0x400000, "EPUB", r":Books:[0-9A-F]{4}\.epub"),
        ]
        for name, asked, media_type, kind, text, location in rows:
            with self.subTest(name):
                track, _, db = self.imported(name, asked)
                self.assertEqual((media_type, kind, text), (track["MediaType"], track["MediaKind"], track["Description"]))
                self.assertRegex(track["Location"], "^" + location + "$")
                self.assertEqual((6, text), self.objects(db, track["TrackID"])[-1])
                if asked in (RINGTONE, PDF, EPUB, ITUNESU):
                    self.assertEqual(("", 0), (track["ArtworkFile"], track["ArtworkID"]))
        track, _, _ = self.imported("clip.MOV", PODCAST)
        self.assertEqual("ZentrovaImport", track["Album"])
        self.assertEqual((480, 360), jpeg_size(track["ArtworkFile"]))

    def test_cover_of_an_m4a(self):
        track, _, _ = self.imported("cover.m4a", MUSIC)
        self.assertEqual(101, track["ArtworkID"])
        with open(track["ArtworkFile"], "rb") as f, open(os.path.join(MEDIA, "cover.jpg"), "rb") as cover:
            self.assertEqual(cover.read(), f.read())

    def test_book_metadata_strings_only(self):
        track, _, db = self.imported("book.epub", EPUB)
        self.assertEqual(("The Book", "Writer", ""), (track["Title"], track["Artist"], track["Genre"]))
        self.assertEqual([(4, "Writer"), (1, "The Book")], self.objects(db, track["TrackID"])[:2])

    def test_video_frame_sizes_and_turns(self):
        rows = [("wide.mp4", MOVIE, (354, 200)), ("tall.mp4", MOVIE, (200, 354)), ("hd.mp4", MUSICVIDEO, (480, 270)),
                ("tv.mp4", TVSHOW, (200, 150)), ("rotated.mp4", HOMEVIDEO, (360, 480)),
                ("rotated270.mp4", HOMEVIDEO, (360, 480))]
        for name, media_type, size in rows:
            with self.subTest(name):
                track, _, _ = self.imported(name, media_type)
                self.assertEqual(101, track["ArtworkID"])
                self.assertEqual(size, jpeg_size(track["ArtworkFile"]))
                with open(track["ArtworkFile"], "rb") as f:
                    self.assertEqual(1, f.read().count(b"\xff\xd8\xff"))  # one picture, not a clip of them
        track, _, _ = self.imported("My.Song.mp3", MOVIE)  # no picture: no frame, no cover
        self.assertEqual(("", 0), (track["ArtworkFile"], track["ArtworkID"]))

    def test_turned_video_frames_show_the_picture_as_played(self):
        for name, size in (("marked90.mp4", (360, 480)), ("marked180.mp4", (480, 360)), ("marked270.mp4", (360, 480))):
            with self.subTest(name):
                track, _, _ = self.imported(name, HOMEVIDEO)
                got, box = bright_box(track["ArtworkFile"])
                self.assertEqual(size, got)
                _, played = bright_box(os.path.join(MEDIA, name), size)
                self.assertNotEqual((0, 0), played[:2])  # the matrix moved the stored corner
                # The square is where the player shows it, and still square (90 samples a side).
                for ours, theirs in zip(box, played):
                    self.assertAlmostEqual(theirs, ours, delta=4, msg=(box, played))
                self.assertAlmostEqual(box[2] - box[0], box[3] - box[1], delta=4, msg=box)

    def test_ids_follow_the_database(self):
        first, first_db, _ = self.imported("tagged.mp3", MUSIC)
        second, _, db = self.imported("cover.m4a", MUSIC, db=first_db)
        self.assertEqual((2011, 2012), (first["TrackID"], second["TrackID"]))
        self.assertEqual((101, 102), (first["ArtworkID"], second["ArtworkID"]))
        # The same album and artist are found again; the track joins the master playlist after the first (3 went
        # to the first track's entry in the second playlist set).
        table = itdb_ref.table(db.sets)
        self.assertEqual(["Ann"], [a["Name"] for a in table["artists"]])
        self.assertEqual([("Blue", "Ann"), ("", "Ann")], [(a.get("Name", ""), a["Artist"]) for a in table["albums"]])
        self.assertEqual([[2011, 2], [2012, 4]], [p for p in table["playlists"] if p["IsMaster"]][0]["Entries"])
        # A database whose highest track, album and artist id is 3000.
        with open(self.blank, "rb") as f:
            base = itdb_ref.parse_file(f.read())
        made = self.path("high.json")
        with open(made, "w") as f:
            f.write('{"tracks": [{"TrackID": 3000, "Title": "Old"}], "playlists": [{"Name": "Library", "IsMaster": 1,'
                    ' "Tracks": [3000]}, {"Name": "Mix", "PlaylistPID": 77, "Tracks": []}],'
                    ' "albums": [{"Name": "Old", "AlbumID": 3000}], "artists": []}')
        run("make", made, self.path("high.body"))
        with open(self.path("high.body"), "rb") as f:
            base.sets = itdb_ref.parse_body(f.read())
        with open(self.path("high.db"), "wb") as f:
            f.write(itdb_ref.write_file(base))
        track, _, db = self.imported("tagged.mp3", MUSIC, db=self.path("high.db"), playlist=77)
        self.assertEqual(3001, track["TrackID"])
        table = itdb_ref.table(db.sets)
        self.assertEqual([3000, 3001], [a["AlbumID"] for a in table["albums"]])
        self.assertEqual([3002], [a["ArtistID"] for a in table["artists"]])
        # The master playlists and the named one got the track.
        entries = {(p["Name"], p["Set"]): [e[0] for e in p["Entries"]] for p in table["playlists"]}
        self.assertEqual({("Library", 2): [3000, 3001], ("Mix", 2): [3001], ("Library", 3): [3000, 3001],
                          ("Mix", 3): [3001]}, entries)

    def test_unusable_sources_are_refused(self):
        code, lines = run("import", self.blank, self.path("missing.mp3"), MUSIC, self.path("out.db"), check=False)
        self.assertEqual(1, code)
        self.assertIn("cannot import", lines[-1]["error"])


if __name__ == "__main__":
    unittest.main()
