"""Media libraries of simulated iPhones: /iTunes_Control/iTunes/MediaLibrary.sqlitedb laid out as a given iOS release
lays it out, written by SQL from a short list of items, playlists and artwork, with the media and artwork files beside
it.

    lib = Library("10.1.1")
    lib.Item(7, title="Song", sync_id=70, folder="iTunes_Control/Music/F00", location="ABCD.mp3", size=4096)
    lib.Playlist(20, "Road", members=[7])
    lib.Artwork(7, b"picture bytes")
    files = lib.Files(wal=True)

Schemas by version integer (the first three parts of the version joined, "8.4" gives 840):
- before 7.0 (5.1, 6.x): no item_store; from 6.0 the artwork cache (item_extra.artwork_cache_id, artwork_info);
- 7.x: item_store beside the artwork cache;
- 8.0 to 8.3.x: item_artwork and artwork instead of the cache;
- from 8.4: artwork_token and artwork, and item_extra has no date_created;
- playlist members are 8-byte little-endian pid blobs in container_items before 10.1.1, container_item rows from it.
Library(..., every_table=True) writes every table and column of every release, each artwork form naming a different
file, so one database shows which form a release reads.

Run as a program it writes a phone scenario with a generated library (see generated()), and with LOCATIONS the
device paths of its items' media files, one per line, and with "music" after them music items only:
    medialib.py SCENARIO_FOLDER UDID VERSION ITEMS [LOCATIONS [music]]"""
import hashlib
import os
import shutil
import sqlite3
import struct
import sys
import tempfile

PHONE_DB = "/iTunes_Control/iTunes/MediaLibrary.sqlitedb"
ARTWORK = "/iTunes_Control/iTunes/Artwork/"
FALLBACK_FORMAT = 268500717


def version_number(text):
    """The iOS version integer of a ProductVersion text."""
    parts = (text.split(".") + ["0", "0", "0"])[:3]
    return int("".join(p or "0" for p in parts))


def cache_name(cache_id):
    """(folder, file) of an artwork cache id: the SHA-1 of its unsigned decimal text, byte 0 as two hex digits and
    bytes 1 to 8 each as hex without a leading zero."""
    digest = hashlib.sha1(str(cache_id % (1 << 32)).encode()).digest()
    return "%02x" % digest[0], "".join("%x" % b for b in digest[1:9])


def cache_path(cache_id, format_id):
    folder, name = cache_name(cache_id)
    return "%s%s/%s_%d.jpg" % (ARTWORK, folder, name, format_id)


ORIGINALS = ARTWORK + "Originals/"


def token_relative(pid):
    """relative_path of the artwork row an item's artwork token names (from 8.4)."""
    return "t%d/%d.jpg" % (pid % 10, pid)


def best_relative(pid):
    """relative_path of the artwork row an item's best artwork token names (8.0 to 8.3.x)."""
    return "b%d/%d.jpg" % (pid % 10, pid)


class Library:
    def __init__(self, version, every_table=False):
        self.version = version_number(version)
        self.every = every_table
        self.items = []
        self.playlists = []
        self.artwork = []
        self.names = {}
        self.files = {}
        self.late = set()  # item pids written in a second transaction (only in the log in WAL mode)
        self.drop = set()  # tables left out

    def Has(self, low, high=1 << 31):
        """True when the release (a version integer from low up to, not including, high) has the table or column."""
        return self.every or low <= self.version < high

    def Id(self, table, name):
        """The row id of a name in a name table (artist, album, ...), made on first use."""
        ids = self.names.setdefault(table, {})
        return ids.setdefault(name, (1 << 33) + len(ids) + 1)

    def Item(self, pid, media_type=8, title="", sync_id=None, extra=True, folder="", location="", created=0,
             size=0, modified=0, year=0, duration=0, bpm=0, comment="", artist=None, album=None, album_artist=None,
             composer=None, genre=None, disc=(0, 0), track=(0, 0), exists=False, late=False):
        """An item; sync_id None gives no item_store row, extra False no item_extra row, folder a base_location row;
        exists writes an empty media file at folder/location."""
        item = dict(locals())
        del item["self"]
        self.items.append(item)
        if late:
            self.late.add(pid)
        if exists:
            self.files["/%s/%s" % (folder, location)] = b""

    def Playlist(self, pid, name, members=(), hidden=0, kind=0, blob=None):
        """A container row; blob (bytes) replaces the pid blob of releases before 10.1.1."""
        self.playlists.append(dict(pid=pid, name=name, members=list(members), hidden=hidden, kind=kind, blob=blob))

    def Artwork(self, pid, data, cache_id=None, format_id=3, fallback=False, write=True):
        """Artwork of an item in every form the release reads: a token row, a best-artwork row and, with a cache id, an
        artwork_info row. Files hold data (the cache file under the fallback format with fallback True)."""
        self.artwork.append(dict(pid=pid, cache_id=cache_id, format_id=format_id))
        if not write:
            return
        if self.Has(840):
            self.files[ORIGINALS + token_relative(pid)] = data
        if self.Has(800, 840):
            self.files[ORIGINALS + best_relative(pid)] = data
        if cache_id is not None and self.Has(600, 800):
            self.files[cache_path(cache_id, FALLBACK_FORMAT if fallback else format_id)] = data

    def Tables(self):
        """Table name -> column declarations."""
        extra = ["item_pid INTEGER PRIMARY KEY", "title TEXT", "disc_count INTEGER", "track_count INTEGER",
                 "location TEXT", "file_size INTEGER", "date_modified INTEGER", "year INTEGER",
                 "total_time_ms INTEGER", "bpm INTEGER", "comment TEXT"]
        if self.Has(0, 840):
            extra.append("date_created INTEGER")
        if self.Has(600, 800):
            extra.append("artwork_cache_id INTEGER")
        tables = {
            "item": ["item_pid INTEGER PRIMARY KEY", "media_type INTEGER", "disc_number INTEGER",
                     "track_number INTEGER", "item_artist_pid INTEGER", "album_pid INTEGER",
                     "album_artist_pid INTEGER", "composer_pid INTEGER", "genre_id INTEGER",
                     "base_location_id INTEGER", "location_kind_id INTEGER"],
            "item_extra": extra,
            "item_artist": ["item_artist_pid INTEGER PRIMARY KEY", "item_artist TEXT"],
            "album": ["album_pid INTEGER PRIMARY KEY", "album TEXT"],
            "album_artist": ["album_artist_pid INTEGER PRIMARY KEY", "album_artist TEXT"],
            "composer": ["composer_pid INTEGER PRIMARY KEY", "composer TEXT"],
            "genre": ["genre_id INTEGER PRIMARY KEY", "genre TEXT"],
            "location_kind": ["location_kind_id INTEGER PRIMARY KEY", "kind TEXT"],
            "base_location": ["base_location_id INTEGER PRIMARY KEY", "path TEXT"],
            "lyrics": ["item_pid INTEGER PRIMARY KEY", "lyrics TEXT"],
            "container": ["container_pid INTEGER PRIMARY KEY", "name TEXT", "is_hidden INTEGER",
                          "distinguished_kind INTEGER"],
        }
        if self.Has(700):
            tables["item_store"] = ["item_pid INTEGER PRIMARY KEY", "sync_id INTEGER"]
        if self.Has(0, 1011):
            tables["container_items"] = ["container_pid INTEGER PRIMARY KEY", "item_pid_data BLOB"]
        if self.Has(1011):
            tables["container_item"] = ["container_item_pid INTEGER PRIMARY KEY", "container_pid INTEGER",
                                        "item_pid INTEGER", "position INTEGER"]
        if self.Has(600, 800):
            tables["artwork_info"] = ["cache_id INTEGER PRIMARY KEY", "format_id INTEGER"]
        if self.Has(800):
            tables["artwork"] = ["artwork_token TEXT PRIMARY KEY", "relative_path TEXT"]
        if self.Has(800, 840):
            tables["item_artwork"] = ["item_pid INTEGER PRIMARY KEY", "best_artwork_token TEXT"]
        if self.Has(840):
            tables["artwork_token"] = ["entity_pid INTEGER", "artwork_token TEXT", "artwork_type INTEGER"]
        return {name: columns for name, columns in tables.items() if name not in self.drop}

    def InterItemRows(self, item):
        """(table, row) pairs of one item; columns a release lacks are left out when written."""
        pid = item["pid"]
        names = {}
        for table, key in (("item_artist", "artist"), ("album", "album"), ("album_artist", "album_artist"),
                           ("composer", "composer"), ("genre", "genre"), ("base_location", "folder")):
            if item[key] not in (None, ""):
                names[table] = self.Id(table, item[key])
                yield table, {table_key(table): names[table], table_text(table): item[key]}
        yield "item", {"item_pid": pid, "media_type": item["media_type"], "disc_number": item["disc"][0],
                       "track_number": item["track"][0], "item_artist_pid": names.get("item_artist"),
                       "album_pid": names.get("album"), "album_artist_pid": names.get("album_artist"),
                       "composer_pid": names.get("composer"), "genre_id": names.get("genre"),
                       "base_location_id": names.get("base_location"), "location_kind_id": 1}
        if item["sync_id"] is not None:
            yield "item_store", {"item_pid": pid, "sync_id": item["sync_id"]}
        if item["extra"]:
            row = {"item_pid": pid, "title": item["title"], "disc_count": item["disc"][1],
                   "track_count": item["track"][1], "location": item["location"] or None,
                   "file_size": item["size"], "date_modified": item["modified"], "year": item["year"],
                   "total_time_ms": item["duration"], "bpm": item["bpm"], "comment": item["comment"],
                   "date_created": item["created"]}
            art = [a for a in self.artwork if a["pid"] == pid and a["cache_id"] is not None]
            row["artwork_cache_id"] = art[0]["cache_id"] if art else None
            yield "item_extra", row
        yield "lyrics", {"item_pid": pid, "lyrics": "la la"}

    def InterRows(self, tables):
        """(table, row, late) for every row."""
        yield "location_kind", {"location_kind_id": 1, "kind": "file"}, False
        for item in self.items:
            for table, row in self.InterItemRows(item):
                yield table, row, item["pid"] in self.late
        for p in self.playlists:
            yield "container", {"container_pid": p["pid"], "name": p["name"], "is_hidden": p["hidden"],
                                "distinguished_kind": p["kind"]}, False
            blob = p["blob"] if p["blob"] is not None else b"".join(struct.pack("<q", m) for m in p["members"])
            yield "container_items", {"container_pid": p["pid"], "item_pid_data": blob}, False
            for position, member in enumerate(p["members"]):
                yield "container_item", {"container_pid": p["pid"], "item_pid": member, "position": position}, False
        for a in self.artwork:
            pid = a["pid"]
            yield "artwork", {"artwork_token": "tok-%d" % pid, "relative_path": token_relative(pid)}, False
            yield "artwork", {"artwork_token": "best-%d" % pid, "relative_path": best_relative(pid)}, False
            yield "artwork_token", {"entity_pid": pid, "artwork_token": "tok-%d" % pid, "artwork_type": 1}, False
            yield "item_artwork", {"item_pid": pid, "best_artwork_token": "best-%d" % pid}, False
            if a["cache_id"] is not None:
                yield "artwork_info", {"cache_id": a["cache_id"], "format_id": a["format_id"]}, False

    def Database(self, path, wal=False):
        """Writes the database to path and returns its open connection (in WAL mode with automatic checkpoints off,
        the late rows only in the log)."""
        conn = sqlite3.connect(path, isolation_level=None)
        if wal:
            conn.execute("PRAGMA journal_mode=WAL")
            conn.execute("PRAGMA wal_autocheckpoint=0")
        tables = self.Tables()
        for late in (False, True):
            conn.execute("BEGIN")
            if not late:
                for table, columns in tables.items():
                    conn.execute("CREATE TABLE %s (%s)" % (table, ", ".join(columns)))
            for table, row, row_late in self.InterRows(tables):
                if row_late != late or table not in tables:
                    continue
                known = {d.split()[0] for d in tables[table]}
                columns = [c for c in row if c in known]
                conn.execute("INSERT OR REPLACE INTO %s (%s) VALUES (%s)" % (
                    table, ", ".join(columns), ", ".join("?" * len(columns))), [row[c] for c in columns])
            conn.execute("COMMIT")
            if wal and not late:
                conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        return conn

    def Files(self, wal=False, keep_wal=True):
        """The phone files: the database (with "-wal" and "-shm" as a running phone holds them in WAL mode, dropped
        with keep_wal False), the media files of items that exist and the artwork files."""
        folder = tempfile.mkdtemp(prefix="medialib-")
        try:
            conn = self.Database(os.path.join(folder, "db"), wal)
            files = dict(self.files)
            for suffix in ("", "-wal", "-shm") if wal and keep_wal else ("",):
                with open(os.path.join(folder, "db" + suffix), "rb") as f:
                    files[PHONE_DB + suffix] = f.read()
            conn.close()
            return files
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def table_key(table):
    return {"item_artist": "item_artist_pid", "album": "album_pid", "album_artist": "album_artist_pid",
            "composer": "composer_pid", "genre": "genre_id", "base_location": "base_location_id"}[table]


def table_text(table):
    return {"base_location": "path"}.get(table, table)


def generated(version, count, music_only=False):
    """A library of count items: music and videos (every fourth item, unless music_only) in 20 folders, every tenth
    file present, every fifth item with artwork, ten playlists of every 37th item."""
    lib = Library(version)
    for n in range(1, count + 1):
        video = n % 4 == 0 and not music_only
        lib.Item(1000 + n, media_type=0x800 if video else 8, title="Title %06d" % n, sync_id=500000 + n,
                 folder="iTunes_Control/Music/F%02d" % (n % 20), location="%04X.%s" % (n, "m4v" if video else "mp3"),
                 created=500000000 + n, size=3000000 + n, modified=510000000 + n, year=2000 + n % 20,
                 duration=180000 + n, bpm=n % 200, comment="c%d" % n, artist="Artist %d" % (n % 300),
                 album="Album %d" % (n % 900), album_artist="Album artist %d" % (n % 300),
                 composer="Composer %d" % (n % 100), genre="Genre %d" % (n % 25), disc=(1, 1), track=(n % 12, 12),
                 exists=n % 10 == 0)
        if n % 5 == 0:
            lib.Artwork(1000 + n, b"\xff\xd8\xff\xe0art", cache_id=n, write=n % 50 == 0)
    for p in range(10):
        lib.Playlist(90000 + p, "Playlist %d" % p, members=[1000 + n for n in range(p + 1, count + 1, 37)])
    return lib


def main():
    from iossim import write_scenario
    folder, udid, version, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    lib = generated(version, count, music_only=sys.argv[6:7] == ["music"])
    write_scenario(folder, udid, values={"ProductVersion": version, "ProductType": "iPhone9,1"},
                   files=lib.Files(wal=True), flags={"Paired": True})
    if len(sys.argv) > 5:
        with open(sys.argv[5], "w") as f:
            f.writelines("%s/%s\n" % (i["folder"], i["location"]) for i in lib.items)


if __name__ == "__main__":
    main()
