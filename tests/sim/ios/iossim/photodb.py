"""Photo libraries of simulated iPhones: /PhotoData/Photos.sqlite laid out as a given iOS release lays it out,
written by SQL from a short list of assets, albums and members, and the files beside it (the thumbnail
configuration and cache files, the phone's own V2 thumbnail pictures, the library UUID list).

    lib = Library("10.3")
    lib.Asset(1, saved=256, created=500.0, size=1234)
    lib.Album(5, kind=1552, members=[1])
    files = dict(lib.Files(wal=True), **thumbnail_files(format=3041, caches=["3303"]))

Schemas by version integer (the first three parts of the version joined, "9.3.5" gives 935): 6, 7, 8.0-8.2,
8.3+, 9.0-9.1, 9.2+, 10.0, 10.1-10.2 and 10.3+. Up to iOS 7 UUIDs are 16-byte blobs, from iOS 8 texts; iOS 8 adds
the trash, burst, location and favourite columns, iOS 10 the capturing camera, the original file name, the
attributes' entity column Z<asset entity>_ASSET, the albums' key asset and the rest of the columns of a full asset
row. The album-to-asset join table is Z_<album entity>ASSETS(Z_<album entity>ALBUMS, Z_<asset entity>ASSETS).
An asset with `content` also gets its file at "/" + directory + "/" + file name."""
import os
import plistlib
import shutil
import sqlite3
import subprocess
import tempfile

# (lowest version integer, name, album entity, asset entity), newest first.
SCHEMAS = [
    (1030, "10.3", 20, 27), (1010, "10.1", 19, 26), (1000, "10.0", 18, 25), (920, "9.2", 15, 22),
    (900, "9.0", 16, 23), (830, "8.3", 17, 24), (800, "8.0", 16, 23), (700, "7", 11, 17), (600, "6", 8, 14),
]


# Columns of a full asset row (iOS 10 on) besides those the loaders read.
FULL_ASSET_INTEGERS = ["ZAVALANCHEPICKTYPE", "ZCLOUDDOWNLOADREQUESTS", "ZCLOUDLOCALSTATE", "ZCLOUDPLACEHOLDERKIND",
                       "ZCOMPLETE", "ZHASADJUSTMENTS", "ZHIDDEN", "ZHIGHDYNAMICRANGETYPE", "ZORIENTATION",
                       "ZVIDEOCPDURATIONVALUE", "ZVIDEOCPVISIBILITYSTATE", "ZMOMENT", "Z_FOK_MOMENT"]
FULL_ASSET_TIMES = ["ZADDEDDATE", "ZSORTTOKEN"]
FULL_ATTRIBUTE_INTEGERS = ["ZCLOUDAVALANCHEPICKTYPE", "ZCLOUDKINDSUBTYPE", "ZEMBEDDEDTHUMBNAILHEIGHT",
                           "ZEMBEDDEDTHUMBNAILLENGTH", "ZEMBEDDEDTHUMBNAILOFFSET", "ZEMBEDDEDTHUMBNAILWIDTH",
                           "ZEXTERNALUSAGEINTENT", "ZLOCATIONHASH", "ZORIGINALHEIGHT", "ZORIGINALRESOURCECHOICE",
                           "ZORIGINALWIDTH", "ZREVERSELOCATIONDATAISVALID", "ZSHIFTEDLOCATIONISVALID",
                           "ZUPLOADATTEMPTS", "ZVIDEOCPDISPLAYTIMESCALE", "ZVIDEOCPDISPLAYVALUE",
                           "ZVIDEOCPDURATIONTIMESCALE", "Z23_ASSET"]


def version_number(text):
    """The iOS version integer of a ProductVersion text."""
    parts = (text.split(".") + ["0", "0", "0"])[:3]
    return int("".join(p or "0" for p in parts))


def asset_uuid(pk):
    return "%08X-AAAA-4AAA-8AAA-%012X" % (pk, pk)


def album_uuid(pk):
    return "%08X-BBBB-4BBB-8BBB-%012X" % (pk, pk)


class Schema:
    def __init__(self, version):
        number = version_number(version)
        for low, name, album_ent, asset_ent in SCHEMAS:
            if number >= low:
                break
        else:
            raise ValueError("no photo library before iOS 6: %s" % version)
        self.name, self.album_ent, self.asset_ent = name, album_ent, asset_ent
        self.generation = 6 if name == "6" else 7 if name == "7" else 10 if number >= 1000 else 8
        self.join = "Z_%dASSETS" % album_ent
        self.join_album = "Z_%dALBUMS" % album_ent
        self.join_asset = "Z_%dASSETS" % asset_ent

    def Columns(self):
        """Table name -> column declarations."""
        g = self.generation
        uuid = "ZUUID BLOB" if g < 8 else "ZUUID VARCHAR"
        asset = ["Z_PK INTEGER PRIMARY KEY", "Z_ENT INTEGER", "Z_OPT INTEGER", "ZKIND INTEGER",
                 "ZSAVEDASSETTYPE INTEGER", "ZTHUMBNAILINDEX INTEGER", "ZWIDTH INTEGER", "ZHEIGHT INTEGER",
                 "ZADDITIONALATTRIBUTES INTEGER", "ZDATECREATED TIMESTAMP", "ZMODIFICATIONDATE TIMESTAMP",
                 "ZDIRECTORY VARCHAR", "ZFILENAME VARCHAR", uuid]
        attrs = ["Z_PK INTEGER PRIMARY KEY", "Z_ENT INTEGER", "Z_OPT INTEGER", "ZASSET INTEGER",
                 "ZORIGINALFILESIZE INTEGER"]
        album = ["Z_PK INTEGER PRIMARY KEY", "Z_ENT INTEGER", "Z_OPT INTEGER", "ZKIND INTEGER", "ZTITLE VARCHAR", uuid]
        if g == 6:
            asset.append("ZTITLE VARCHAR")
        if g < 8:
            attrs.append("ZDURATION FLOAT")
        else:
            asset += ["ZTRASHEDSTATE INTEGER", "ZDURATION FLOAT", "ZAVALANCHEUUID VARCHAR", "ZKINDSUBTYPE INTEGER",
                      "ZVISIBILITYSTATE INTEGER", "ZFAVORITE INTEGER", "ZLOCATIONDATA BLOB"]
            attrs += ["ZORIGINALORIENTATION INTEGER", "ZEXIFTIMESTAMPSTRING VARCHAR"]
        if g >= 7:
            album.append("ZTRASHEDSTATE INTEGER")
        if g >= 10:
            attrs += ["ZCAMERACAPTUREDEVICE INTEGER", "ZORIGINALFILENAME VARCHAR", "Z%d_ASSET INTEGER" % self.asset_ent]
            album.append("ZKEYASSET INTEGER")
            asset += ["%s INTEGER" % c for c in FULL_ASSET_INTEGERS] + ["%s TIMESTAMP" % c for c in FULL_ASSET_TIMES]
            asset.append("ZUNIFORMTYPEIDENTIFIER VARCHAR")
            attrs += ["%s INTEGER" % c for c in FULL_ATTRIBUTE_INTEGERS if "Z%d_ASSET" % self.asset_ent != c]
            attrs += ["ZORIGINALPATH VARCHAR", "ZORIGINALHASH BLOB"]
        return {
            "ZGENERICASSET": asset,
            "ZADDITIONALASSETATTRIBUTES": attrs,
            "ZGENERICALBUM": album,
            self.join: ["%s INTEGER" % self.join_album, "%s INTEGER" % self.join_asset,
                        "PRIMARY KEY (%s, %s)" % (self.join_album, self.join_asset)],
            "Z_PRIMARYKEY": ["Z_ENT INTEGER PRIMARY KEY", "Z_NAME VARCHAR", "Z_SUPER INTEGER", "Z_MAX INTEGER"],
        }


class Library:
    """Assets and albums of one phone's photo database."""

    def __init__(self, version):
        self.schema = Schema(version)
        self.assets = {}
        self.albums = {}
        self.sql = []  # statements run once the tables stand (triggers, views, ...)

    def Asset(self, pk, saved=0, created=0.0, modified=None, directory="DCIM/100APPLE", filename=None, title=None,
              thumb=0, uuid=None, size=0, duration=0.0, attributes=True, trashed=0, burst=None, width=0, height=0,
              orientation=1, subtype=0, visibility=0, location=None, favorite=0, exif=None, camera=0, original=None,
              content=None, late=False):
        """An asset (Z_PK pk) with its attributes row (unless attributes is False). A `late` asset is written after
        the last checkpoint, so in WAL mode it stands only in the log."""
        filename = "IMG_%04d.JPG" % pk if filename is None else filename
        self.assets[pk] = dict(
            pk=pk, saved=saved, created=created, modified=created if modified is None else modified,
            directory=directory, filename=filename,
            title=os.path.splitext(filename or "")[0] if title is None else title, thumb=thumb,
            uuid=asset_uuid(pk) if uuid is None else uuid, size=size, duration=duration, attributes=attributes,
            trashed=trashed, burst=burst, width=width, height=height, orientation=orientation, subtype=subtype,
            visibility=visibility, location=location, favorite=favorite, exif=exif, camera=camera, original=original,
            content=content, late=late)
        return self.assets[pk]

    def Album(self, pk, kind, title="", uuid=None, members=(), trashed=0, late=False):
        """An album (Z_PK pk) with join-table rows for its member asset ids (which need not be assets)."""
        self.albums[pk] = dict(pk=pk, kind=kind, title=title, uuid=album_uuid(pk) if uuid is None else uuid,
                               members=list(members), trashed=trashed, late=late)
        return self.albums[pk]

    def InterUuid(self, text):
        import uuid as uuidlib
        return uuidlib.UUID(text).bytes if self.schema.generation < 8 else text

    def InterRows(self, late):
        s, g = self.schema, self.schema.generation
        assets, attrs, albums, joins = [], [], [], []
        for a in self.assets.values():
            if a["late"] != late:
                continue
            row = {"Z_PK": a["pk"], "Z_ENT": s.asset_ent, "Z_OPT": 1, "ZKIND": 1 if a["duration"] else 0,
                   "ZSAVEDASSETTYPE": a["saved"], "ZTHUMBNAILINDEX": a["thumb"], "ZWIDTH": a["width"],
                   "ZHEIGHT": a["height"], "ZADDITIONALATTRIBUTES": a["pk"] if a["attributes"] else None,
                   "ZDATECREATED": a["created"], "ZMODIFICATIONDATE": a["modified"], "ZDIRECTORY": a["directory"],
                   "ZFILENAME": a["filename"], "ZUUID": self.InterUuid(a["uuid"])}
            attr = {"Z_PK": a["pk"], "Z_ENT": s.asset_ent + 1, "Z_OPT": 1, "ZASSET": a["pk"],
                    "ZORIGINALFILESIZE": a["size"]}
            if g == 6:
                row["ZTITLE"] = a["title"]
            if g < 8:
                attr["ZDURATION"] = a["duration"]
            else:
                row.update(ZTRASHEDSTATE=a["trashed"], ZDURATION=a["duration"], ZAVALANCHEUUID=a["burst"],
                           ZKINDSUBTYPE=a["subtype"], ZVISIBILITYSTATE=a["visibility"], ZFAVORITE=a["favorite"],
                           ZLOCATIONDATA=a["location"])
                attr.update(ZORIGINALORIENTATION=a["orientation"], ZEXIFTIMESTAMPSTRING=a["exif"])
            if g >= 10:
                attr.update({"ZCAMERACAPTUREDEVICE": a["camera"], "ZORIGINALFILENAME": a["original"],
                             "Z%d_ASSET" % s.asset_ent: s.asset_ent})
            assets.append(row)
            if a["attributes"]:
                attrs.append(attr)
        for al in self.albums.values():
            if al["late"] != late:
                continue
            row = {"Z_PK": al["pk"], "Z_ENT": s.album_ent, "Z_OPT": 1, "ZKIND": al["kind"], "ZTITLE": al["title"],
                   "ZUUID": self.InterUuid(al["uuid"])}
            if g >= 7:
                row["ZTRASHEDSTATE"] = al["trashed"]
            albums.append(row)
            joins += [{s.join_album: al["pk"], s.join_asset: m} for m in al["members"]]
        return [("ZGENERICASSET", assets), ("ZADDITIONALASSETATTRIBUTES", attrs), ("ZGENERICALBUM", albums),
                (s.join, joins)]

    @staticmethod
    def InterInsert(conn, table, rows):
        by_columns = {}
        for row in rows:
            by_columns.setdefault(tuple(row), []).append(tuple(row.values()))
        for columns, values in by_columns.items():
            conn.executemany("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(columns), ", ".join("?" * len(columns))),
                             values)

    def Database(self, folder, wal=False):
        """Writes Photos.sqlite into folder and returns its open connection (in WAL mode with automatic checkpoints
        off, the late rows only in the log)."""
        path = os.path.join(folder, "Photos.sqlite")
        conn = sqlite3.connect(path, isolation_level=None)
        if wal:
            conn.execute("PRAGMA journal_mode=WAL")
            conn.execute("PRAGMA wal_autocheckpoint=0")
        conn.execute("BEGIN")
        for table, columns in self.schema.Columns().items():
            conn.execute("CREATE TABLE %s (%s)" % (table, ", ".join(columns)))
        for statement in self.sql:
            conn.execute(statement)
        s = self.schema
        self.InterInsert(conn, "Z_PRIMARYKEY", [
            {"Z_ENT": s.album_ent, "Z_NAME": "Album", "Z_SUPER": 0, "Z_MAX": max(self.albums, default=0)},
            {"Z_ENT": s.asset_ent - 1, "Z_NAME": "GenericAsset", "Z_SUPER": 0, "Z_MAX": 0},
            {"Z_ENT": s.asset_ent, "Z_NAME": "Asset", "Z_SUPER": s.asset_ent - 1, "Z_MAX": max(self.assets, default=0)},
        ])
        for table, rows in self.InterRows(late=False):
            self.InterInsert(conn, table, rows)
        conn.execute("COMMIT")
        if wal:
            conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")
        conn.execute("BEGIN")
        for table, rows in self.InterRows(late=True):
            self.InterInsert(conn, table, rows)
        conn.execute("COMMIT")
        return conn

    def Files(self, wal=False, keep_wal=True):
        """The phone files of the library: "/PhotoData/Photos.sqlite", in WAL mode its "-wal" and "-shm" as a
        running phone holds them (dropped with keep_wal False), and the files of the assets with content."""
        folder = tempfile.mkdtemp(prefix="photodb-")
        try:
            conn = self.Database(folder, wal)
            files = {}
            for suffix in ("", "-wal", "-shm") if wal and keep_wal else ("",):
                with open(os.path.join(folder, "Photos.sqlite" + suffix), "rb") as f:
                    files["/PhotoData/Photos.sqlite" + suffix] = f.read()
            for a in self.assets.values():
                if a["content"] is not None:
                    files["/%s/%s" % (a["directory"], a["filename"])] = a["content"]
            conn.close()
            return files
        finally:
            shutil.rmtree(folder, ignore_errors=True)


def thumbnail_files(format=None, caches=(), folders=("V2",), configuration=None):
    """The thumbnail folder: "thumbnailConfiguration" naming the format (raw bytes with `configuration`), a small
    cache file per name in caches (a name without "." gets ".ithmb"), and empty sub-folders."""
    base = "/PhotoData/Thumbnails/"
    files = {base + name + "/": None for name in folders}
    if configuration is not None:
        files[base + "thumbnailConfiguration"] = configuration
    elif format is not None:
        files[base + "thumbnailConfiguration"] = plistlib.dumps({"PLThumbnailManagerThumbnailFormatKey": format})
    for name in caches:
        files[base + (name if "." in name else name + ".ithmb")] = b"\0" * 64
    return files


def framed_jpeg(width, height):
    """A JPEG of width x height made by Debian's ffmpeg that shows where a centred square crop falls: the centred
    square of the shorter side is blue with a green inside (the frame a tenth of its side thick), the rest red."""
    side = min(width, height)
    frame = side // 10
    left, top = (width - side) // 2, (height - side) // 2
    draw = ("drawbox=x=%d:y=%d:w=%d:h=%d:color=0x0000FF:t=fill,drawbox=x=%d:y=%d:w=%d:h=%d:color=0x00C800:t=fill"
            % (left, top, side, side, left + frame, top + frame, side - 2 * frame, side - 2 * frame))
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                           "color=c=0xDC0000:s=%dx%d" % (width, height), "-vf", draw, "-frames:v", "1",
                           "-q:v", "2", "-f", "image2pipe", "-c:v", "mjpeg", "-"],
                          check=True, capture_output=True).stdout


def v2_thumbnail_files(pictures, format):
    """The phone's own thumbnail pictures: {photo path on the phone (e.g. "/DCIM/100APPLE/IMG_0001.JPG"): JPEG
    bytes} placed at "/PhotoData/Thumbnails/V2" + photo path + "/<format>.JPG"."""
    return {"/PhotoData/Thumbnails/V2%s/%d.JPG" % (photo, format): data for photo, data in pictures.items()}


def library_uuid_file(value):
    """ "/Photos/Sync/CurrentLibraryUUID.plist": a text becomes {"libraryUUID": text}, a dictionary its list, bytes
    stand as they are."""
    if isinstance(value, str):
        value = {"libraryUUID": value}
    return {"/Photos/Sync/CurrentLibraryUUID.plist": value if isinstance(value, bytes) else plistlib.dumps(value)}


def _columns(conn, table):
    return {row[1]: (row[2] or "").upper() for row in conn.execute("PRAGMA table_info(%s)" % table)}


def _join_table(conn):
    """(table, album column, asset column) of the album-to-asset join, or None."""
    for (name,) in conn.execute("SELECT name FROM sqlite_master WHERE type='table' AND name LIKE 'Z\\_%ASSETS' "
                                "ESCAPE '\\'"):
        cols = list(_columns(conn, name))
        albums = [c for c in cols if c.endswith("ALBUMS")]
        assets = [c for c in cols if c.endswith("ASSETS")]
        if albums and assets:
            return name, albums[0], assets[0]
    return None


def _checkpoint(conn):
    if conn.execute("PRAGMA journal_mode").fetchone()[0].lower() == "wal":
        conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")


def add_camera_asset(path, directory, filename, size, created=None):
    """Adds a photo the phone took itself (saved type 0, a video for .mov and .mp4) to an existing database as the
    phone adds it: the next Z_PK, an attributes row, a new UUID and a member of the camera-roll album (kind 1000 or
    1504) when there is one. Returns the new Z_PK, or None without a database."""
    import sqlite3
    import time
    import uuid as uuidlib
    if not os.path.isfile(path):
        return None
    conn = sqlite3.connect(path, isolation_level=None)
    try:
        conn.execute("BEGIN")
        asset_cols, attr_cols = _columns(conn, "ZGENERICASSET"), _columns(conn, "ZADDITIONALASSETATTRIBUTES")
        pk = conn.execute("SELECT COALESCE(MAX(Z_PK), 0) + 1 FROM ZGENERICASSET").fetchone()[0]
        ent = conn.execute("SELECT Z_ENT FROM Z_PRIMARYKEY WHERE Z_NAME = 'Asset'").fetchone()
        ent = ent[0] if ent else 0
        new_uuid = uuidlib.uuid4()
        video = os.path.splitext(filename)[1].lower() in (".mov", ".mp4")
        when = time.time() - 978307200 if created is None else created
        row = {"Z_PK": pk, "Z_ENT": ent, "Z_OPT": 1, "ZKIND": 1 if video else 0, "ZSAVEDASSETTYPE": 0,
               "ZTHUMBNAILINDEX": 0, "ZWIDTH": 0, "ZHEIGHT": 0, "ZADDITIONALATTRIBUTES": pk, "ZDATECREATED": when,
               "ZMODIFICATIONDATE": when, "ZDIRECTORY": directory, "ZFILENAME": filename,
               "ZUUID": new_uuid.bytes if asset_cols.get("ZUUID") == "BLOB" else str(new_uuid).upper(),
               "ZTRASHEDSTATE": 0, "ZDURATION": 1.0 if video else 0.0}
        row = {k: v for k, v in row.items() if k in asset_cols}
        conn.execute("INSERT INTO ZGENERICASSET (%s) VALUES (%s)" % (", ".join(row), ", ".join("?" * len(row))),
                     list(row.values()))
        attr = {"Z_PK": pk, "Z_ENT": ent + 1, "Z_OPT": 1, "ZASSET": pk, "ZORIGINALFILESIZE": size,
                "ZORIGINALORIENTATION": 1}
        attr = {k: v for k, v in attr.items() if k in attr_cols}
        conn.execute("INSERT OR REPLACE INTO ZADDITIONALASSETATTRIBUTES (%s) VALUES (%s)"
                     % (", ".join(attr), ", ".join("?" * len(attr))), list(attr.values()))
        conn.execute("UPDATE Z_PRIMARYKEY SET Z_MAX = ? WHERE Z_NAME = 'Asset'", (pk,))
        join = _join_table(conn)
        camera = conn.execute("SELECT Z_PK FROM ZGENERICALBUM WHERE ZKIND IN (1000, 1504) ORDER BY Z_PK").fetchone()
        if join and camera:
            conn.execute("INSERT OR IGNORE INTO %s (%s, %s) VALUES (?, ?)" % join, (camera[0], pk))
        conn.execute("COMMIT")
        _checkpoint(conn)
        return pk
    finally:
        conn.close()


def remove_asset(path, directory, filename):
    """Removes the rows of the assets at directory/filename from an existing database; the number removed."""
    import sqlite3
    if not os.path.isfile(path):
        return 0
    conn = sqlite3.connect(path, isolation_level=None)
    try:
        conn.execute("BEGIN")
        pks = [pk for (pk,) in conn.execute("SELECT Z_PK FROM ZGENERICASSET WHERE ZDIRECTORY = ? AND ZFILENAME = ?",
                                            (directory, filename))]
        join = _join_table(conn)
        for pk in pks:
            conn.execute("DELETE FROM ZADDITIONALASSETATTRIBUTES WHERE ZASSET = ?", (pk,))
            conn.execute("DELETE FROM ZGENERICASSET WHERE Z_PK = ?", (pk,))
            if join:
                conn.execute("DELETE FROM %s WHERE %s = ?" % (join[0], join[2]), (pk,))
        conn.execute("COMMIT")
        _checkpoint(conn)
        return len(pks)
    finally:
        conn.close()
