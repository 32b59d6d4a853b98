"""Bodies made by mediadb from tables, read back by mediadb and by the reference reader, written back."""
import json
import os
import tempfile
import unittest

import itdb_ref
from mediadb_run import run

TEXT_KEYS = ["Title", "Location", "Album", "Artist", "Genre", "Format", "Comment", "Composer", "Description",
             "AlbumArtist"]


def track(n, title, artist, album, **more):
    row = {"TrackID": 3000 + n, "SyncID": 1000 + n, "Title": title, "Artist": artist, "Album": album,
           "Location": ":iTunes_Control:Music:F%02d:%04X.mp3" % (n, n), "Format": "MPEG Audio",
           "Duration": 60000 + n, "Size": 4000000 + n, "Year": 2000 + n, "MediaKind": 1}
    row.update(more)
    return row


TABLES = {
    "empty": {"tracks": [], "playlists": [], "albums": [], "artists": []},
    "one_track": {
        "tracks": [track(1, "Only", "Ann", "Blue", BitRate=320000, SampleRate=44100)],
        "playlists": [{"Name": "Library", "IsMaster": 1, "PlaylistPID": -5, "Tracks": [3001]}],
        "albums": [{"Name": "Blue", "Artist": "Ann", "AlbumID": 2011, "PID": -77}],
        "artists": [{"Name": "Ann", "ArtistID": 2012, "ArtistPID": 88}]},
    "five_tracks_three_playlists": {
        "tracks": [track(1, "One", "Ann", "Blue"), track(2, "Two", "Ann", "Blue", TrackNumber=2),
                   track(3, "Three", "Bob", "Green", Genre="Jazz", Composer="Cy"),
                   track(4, "Four", "Bob", "Blue", AlbumArtist="Various", Compilation=1),
                   track(5, "Five", "Ann", "Green", MediaKind=2, Comment="clip")],
        "playlists": [{"Name": "Library", "IsMaster": 1, "Tracks": [3001, 3002, 3003, 3004, 3005]},
                      {"Name": "Mix", "Tracks": [3005, 3001, 3001]},
                      {"Name": "Hidden one", "Hidden": 1, "Tracks": [3003]}],
        "albums": [{"Name": "Blue", "Artist": "Ann"}, {"Name": "Green", "Artist": "Bob"},
                   {"Name": "Blue", "Artist": "Bob"}, {"Name": "Green", "Artist": "Ann"}],
        "artists": [{"Name": "Ann"}, {"Name": "Bob"}]},
    "scripts_and_beyond_the_bmp": {
        "tracks": [track(1, "Привет, мир", "Ελένη", "東京の夜"), track(2, "مرحبا", "हिन्दी गायक", "한국어 앨범"),
                   track(3, "Emoji \U0001F3B5\U0001F600", "𝄞 Clef", "Accents: café, naïve, e\u0301"),
                   track(4, "", "", "", Description="tab\tand \"quotes\" \\ back")],
        "playlists": [{"Name": "Библиотека", "IsMaster": 1, "Tracks": [3001, 3002, 3003, 3004]},
                      {"Name": "\U0001F3B6 Liste", "Tracks": [3003]}],
        "albums": [{"Name": "東京の夜", "Artist": "Ελένη"}, {"Name": "Accents: café, naïve, e\u0301", "Artist": "𝄞 Clef"}],
        "artists": [{"Name": "Ελένη"}, {"Name": "𝄞 Clef"}, {"Name": "हिन्दी गायक"}]},
}


def from_dump(lines):
    """The dump's lines in the reference table's shape."""
    out = {"tracks": [], "playlists": [], "albums": [], "artists": [], "raw": []}
    for line in lines:
        kind = line.pop("record")
        line.pop("Objects", None)
        if kind == "track":
            line.pop("HeadSize")
            out["tracks"].append(line)
        elif kind in ("playlist", "album", "artist"):
            out[kind + "s"].append(line)
        elif kind == "raw":
            out["raw"].append(line)
    return out


def normalized(table):
    for row in table["tracks"]:
        for key in TEXT_KEYS:
            row.setdefault(key, "")
    return table


class BodyTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def made(self, name, table):
        with open(self.path(name + ".json"), "w", encoding="utf-8") as f:
            json.dump(table, f, ensure_ascii=False)
        run("make", self.path(name + ".json"), self.path(name + ".body"))
        with open(self.path(name + ".body"), "rb") as f:
            return f.read()

    def test_made_bodies_read_back_into_their_tables(self):
        for name, table in TABLES.items():
            with self.subTest(name):
                body = self.made(name, table)
                sets = itdb_ref.parse_body(body)
                self.assertEqual([1, 2, 3, 4, 8], [s.type for s in sets])
                ref = normalized(itdb_ref.table(sets))
                self.assertEqual(len(table["tracks"]), len(ref["tracks"]))
                for want, got in zip(table["tracks"], ref["tracks"]):
                    self.assertEqual(want, {key: got[key] for key in want})
                    self.assertEqual((1, 1, 1), (got["Visible"], got["Type2"], got["Flag256"]))
                self.assertEqual(2 * len(table["playlists"]), len(ref["playlists"]))
                for copy in (ref["playlists"][:len(table["playlists"])], ref["playlists"][len(table["playlists"]):]):
                    for want, got in zip(table["playlists"], copy):
                        self.assertEqual(want["Name"], got["Name"])
                        self.assertEqual(want.get("IsMaster", 0), got["IsMaster"])
                        self.assertEqual(want.get("Hidden", 0), got["Hidden"])
                        self.assertEqual(want["Tracks"], [entry[0] for entry in got["Entries"]])
                orders = [entry[1] for p in ref["playlists"] if p["Set"] == 2 for entry in p["Entries"]]
                self.assertEqual(list(range(2, 2 + len(orders))), orders)
                self.assertEqual([(a["Name"], a["Artist"]) for a in table["albums"]],
                                 [(a["Name"], a.get("Artist", "")) for a in ref["albums"]])
                self.assertEqual([a["Name"] for a in table["artists"]], [a["Name"] for a in ref["artists"]])
                # mediadb reads the same table as the reference.
                _, lines = run("dump", self.path(name + ".body"))
                self.assertEqual(ref, normalized(from_dump(lines)))

    def test_resave_writes_back_identical(self):
        for name, table in TABLES.items():
            with self.subTest(name):
                body = self.made(name, table)
                run("resave", self.path(name + ".body"), self.path(name + ".again"))
                with open(self.path(name + ".again"), "rb") as f:
                    self.assertEqual(body, f.read())
                self.assertEqual(body, itdb_ref.write_body(itdb_ref.parse_body(body)))

    def test_same_table_gives_the_same_bytes(self):
        table = TABLES["five_tracks_three_playlists"]
        self.assertEqual(self.made("a", table), self.made("b", table))

    def test_malformed_body_is_refused(self):
        body = bytearray(self.made("m", TABLES["one_track"]))
        body[8:12] = (len(body) + 1).to_bytes(4, "little")  # the first set's total runs past the file
        with open(self.path("bad.body"), "wb") as f:
            f.write(body)
        code, lines = run("dump", self.path("bad.body"), check=False)
        self.assertEqual(1, code)
        self.assertIn("malformed", lines[-1]["error"])
        with self.assertRaises(itdb_ref.Malformed):
            itdb_ref.parse_body(bytes(body))


if __name__ == "__main__":
    unittest.main()
