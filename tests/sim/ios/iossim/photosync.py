"""The photo side of a simulated iPhone's media sync: the photos an uploaded photo-sync list adds, the check of
their asset files under "Photos/Thumbs/", and the list applied to /PhotoData/Photos.sqlite once the sync finished.

The list ("/Photos/Sync/PhotoLibrary.plist") names the synced part of the library as it shall be: assets
("itemType" "Asset": uuid, isVideo) and albums ("itemType" "Album": uuid, albumName, subclass 5 the synced-library
album, 1 an album the computer keeps, assetUUIDs). Applying it (`apply_list`):
- a listed asset the database lacks whose asset file was delivered is added (saved type 256), its bytes without
  the trailer written to /PhotoData/Sync/100SYNCD/IMG_NNNN.JPG (.MOV for a video);
- a synced asset (saved type 256) the list leaves out is removed with its rows and its file;
- subclass 5 fills the database's synced-library album (the last one of kind 1552, made when there is none);
- an album of subclass 1 is added (kind 1550) or renamed, its members set to the listed assets the database holds;
  an album of kind 1550 the list leaves out is removed.
The tables are found by their columns (any layout `photodb.py` writes), UUIDs as blobs or texts as the database
holds them.

A phone that is slow to apply it (flag "PhotoListLate" n) answers SyncFinished first and applies the list only when
the computer opens the database for reading once more after n such opens (`finish_sync`, `database_opened`)."""
import os
import plistlib
import sqlite3
import struct
import time
import uuid as uuidlib

PLIST = "/Photos/Sync/PhotoLibrary.plist"
DATABASE = "/PhotoData/Photos.sqlite"
THUMBS = "Photos/Thumbs"
SYNC_FOLDER = "PhotoData/Sync/100SYNCD"
TRAILER = 64
SECONDS_BEFORE_2001 = 978307200


def local(root, phone_path):
    return os.path.join(root, phone_path.lstrip("/"))


def read_list(root):
    """The uploaded photo-sync list as (assets {uuid: isVideo}, albums [dict]), or None when there is none or it
    cannot be read."""
    try:
        with open(local(root, PLIST), "rb") as f:
            plist = plistlib.load(f)
    except Exception:  # noqa: BLE001 - a list the phone cannot read changes nothing
        return None
    updates = plist.get("updates") if isinstance(plist, dict) else None
    if not isinstance(updates, list):
        return None
    assets, albums = {}, []
    for entry in updates:
        if not isinstance(entry, dict) or not valid_uuid(entry.get("uuid")):
            continue
        if entry.get("itemType") == "Asset":
            assets[entry["uuid"].upper()] = bool(entry.get("isVideo"))
        elif entry.get("itemType") == "Album":
            albums.append(entry)
    return assets, albums


def valid_uuid(text):
    try:
        return isinstance(text, str) and str(uuidlib.UUID(text)).upper() == text.upper()
    except ValueError:
        return False


def asset_file(root, asset):
    """The phone file delivered for the asset ID (.mthmb or .mov), or None."""
    for ext in (".mthmb", ".mov"):
        path = os.path.join(root, THUMBS, asset + ext)
        if os.path.isfile(path):
            return path
    return None


def check_asset(path, asset):
    """What is wrong with an asset file ("good" when nothing): its trailer's lengths, GUID and tag."""
    if path is None:
        return "missing"
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < TRAILER:
        return "no trailer"
    trailer, size = data[-TRAILER:], len(data) - TRAILER
    head = struct.unpack(">9I", trailer[:36])
    if head != (4035, 0, size & 0xFFFFFFFF, 0, 32, 0, 1, 12, size & 0xFFFFFFFF):
        return "bad header"
    try:
        guid = uuidlib.UUID(asset).bytes
    except ValueError:
        guid = None
    if trailer[36:52] != guid:
        return "bad guid"
    if struct.unpack(">II", trailer[52:60]) != ((size + TRAILER) & 0xFFFFFFFF, 2) or trailer[60:] != b"imth":
        return "bad end"
    return "good"


class Layout:
    """The tables of one photo database: entities, join table and UUID form."""

    def __init__(self, conn):
        self.conn = conn
        names = dict(conn.execute("SELECT Z_NAME, Z_ENT FROM Z_PRIMARYKEY"))
        self.album_ent, self.asset_ent = names["Album"], names["Asset"]
        self.join = "Z_%dASSETS" % self.album_ent
        self.join_album = "Z_%dALBUMS" % self.album_ent
        self.join_asset = "Z_%dASSETS" % self.asset_ent
        self.columns = {t: {r[1]: r[2] for r in conn.execute("PRAGMA table_info(%s)" % t)}
                        for t in ("ZGENERICASSET", "ZADDITIONALASSETATTRIBUTES", "ZGENERICALBUM")}
        self.blob = self.columns["ZGENERICASSET"]["ZUUID"].upper() == "BLOB"

    def Stored(self, text):
        return uuidlib.UUID(text).bytes if self.blob else text.upper()

    def Text(self, value):
        if isinstance(value, bytes):
            return str(uuidlib.UUID(bytes=value)).upper() if len(value) == 16 else None
        return value.upper() if isinstance(value, str) else None

    def Insert(self, table, row):
        row = {k: v for k, v in row.items() if k in self.columns[table]}
        self.conn.execute("INSERT INTO %s (%s) VALUES (%s)" % (table, ", ".join(row), ", ".join("?" * len(row))),
                          tuple(row.values()))

    def NextPk(self, table):
        return (self.conn.execute("SELECT MAX(Z_PK) FROM %s" % table).fetchone()[0] or 0) + 1

    def SetMembers(self, album_pk, asset_pks):
        self.conn.execute("DELETE FROM %s WHERE %s = ?" % (self.join, self.join_album), (album_pk,))
        self.conn.executemany("INSERT OR IGNORE INTO %s (%s, %s) VALUES (?, ?)"
                              % (self.join, self.join_album, self.join_asset),
                              [(album_pk, pk) for pk in asset_pks])

    def SetMax(self):
        for ent, table in ((self.album_ent, "ZGENERICALBUM"), (self.asset_ent, "ZGENERICASSET")):
            self.conn.execute("UPDATE Z_PRIMARYKEY SET Z_MAX = ? WHERE Z_ENT = ?", (self.NextPk(table) - 1, ent))


def wanted_photos(root):
    """The asset IDs of the listed assets the phone's database lacks, in list order (the assets the phone asks
    for)."""
    listed = read_list(root)
    if listed is None:
        return []
    try:
        conn = sqlite3.connect(local(root, DATABASE))
        try:
            layout = Layout(conn)
            held = {layout.Text(r[0]) for r in conn.execute("SELECT ZUUID FROM ZGENERICASSET")}
        finally:
            conn.close()
    except (sqlite3.Error, KeyError):
        return []
    return [a for a in listed[0] if a not in held]


def InterLastFileNumber(conn):
    names = [r[0] for r in conn.execute("SELECT ZFILENAME FROM ZGENERICASSET WHERE ZDIRECTORY = ?", (SYNC_FOLDER,))]
    numbers = [int(n[4:8]) for n in names if isinstance(n, str) and n[:4] == "IMG_" and n[4:8].isdigit()]
    return max(numbers, default=0)


def InterAddAsset(root, layout, asset, video, now, number):
    path = asset_file(root, asset)
    if check_asset(path, asset) != "good":
        return None
    with open(path, "rb") as f:
        content = f.read()[:-TRAILER]
    filename = "IMG_%04d.%s" % (number, "MOV" if video else "JPG")
    target = os.path.join(root, SYNC_FOLDER, filename)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(content)
    pk = layout.NextPk("ZGENERICASSET")
    attr = layout.NextPk("ZADDITIONALASSETATTRIBUTES")
    layout.Insert("ZGENERICASSET", {
        "Z_PK": pk, "Z_ENT": layout.asset_ent, "Z_OPT": 1, "ZKIND": 1 if video else 0, "ZSAVEDASSETTYPE": 256,
        "ZTHUMBNAILINDEX": 0, "ZWIDTH": 0, "ZHEIGHT": 0, "ZADDITIONALATTRIBUTES": attr, "ZDATECREATED": now,
        "ZMODIFICATIONDATE": now, "ZDIRECTORY": SYNC_FOLDER, "ZFILENAME": filename, "ZUUID": layout.Stored(asset),
        "ZTRASHEDSTATE": 0, "ZDURATION": 1.0 if video else 0.0, "ZKINDSUBTYPE": 0, "ZVISIBILITYSTATE": 0,
        "ZFAVORITE": 0})
    layout.Insert("ZADDITIONALASSETATTRIBUTES", {
        "Z_PK": attr, "Z_ENT": layout.asset_ent + 1, "Z_OPT": 1, "ZASSET": pk, "ZORIGINALFILESIZE": len(content),
        "ZDURATION": 1.0 if video else 0.0, "ZORIGINALORIENTATION": 1, "ZORIGINALFILENAME": filename,
        "Z%d_ASSET" % layout.asset_ent: layout.asset_ent})
    return pk


def InterRemoveAsset(root, layout, pk, directory, filename):
    layout.conn.execute("DELETE FROM ZGENERICASSET WHERE Z_PK = ?", (pk,))
    layout.conn.execute("DELETE FROM ZADDITIONALASSETATTRIBUTES WHERE ZASSET = ?", (pk,))
    layout.conn.execute("DELETE FROM %s WHERE %s = ?" % (layout.join, layout.join_asset), (pk,))
    if directory and filename:
        try:
            os.remove(os.path.join(root, directory, filename))
        except OSError:
            pass


def apply_list(root):
    """Applies the uploaded photo-sync list to the phone's database (see the module text); returns what changed:
    {"Added": [asset IDs], "Removed": [asset IDs], "Albums": {"Added", "Renamed", "Removed": [uuids]}}, or None
    when there is no readable list or database."""
    listed = read_list(root)
    if listed is None:
        return None
    assets, albums = listed
    try:
        conn = sqlite3.connect(local(root, DATABASE), isolation_level=None)
    except sqlite3.Error:
        return None
    try:
        layout = Layout(conn)
        changes = {"Added": [], "Removed": [], "Albums": {"Added": [], "Renamed": [], "Removed": []}}
        conn.execute("BEGIN")
        pks = {}
        number = InterLastFileNumber(conn)  # numbers of removed files are not given again
        for pk, value, saved, directory, filename in conn.execute(
                "SELECT Z_PK, ZUUID, ZSAVEDASSETTYPE, ZDIRECTORY, ZFILENAME FROM ZGENERICASSET").fetchall():
            text = layout.Text(value)
            if saved == 256 and text not in assets:
                InterRemoveAsset(root, layout, pk, directory, filename)
                changes["Removed"].append(text)
            elif text:
                pks[text] = pk
        now = time.time() - SECONDS_BEFORE_2001
        for asset, video in assets.items():
            if asset not in pks:
                pk = InterAddAsset(root, layout, asset, video, now, number + 1)
                if pk is not None:
                    number += 1
                    pks[asset] = pk
                    changes["Added"].append(asset)
        rows = conn.execute("SELECT Z_PK, ZKIND, ZTITLE, ZUUID FROM ZGENERICALBUM").fetchall()
        by_uuid = {layout.Text(r[3]): r for r in rows}
        library = max((r[0] for r in rows if r[1] == 1552), default=None)
        kept = set()
        for album in albums:
            members = [pks[m.upper()] for m in album.get("assetUUIDs", []) if isinstance(m, str) and m.upper() in pks]
            name = album.get("albumName") if isinstance(album.get("albumName"), str) else ""
            if album.get("subclass") == 5:
                if library is None:
                    library = layout.NextPk("ZGENERICALBUM")
                    layout.Insert("ZGENERICALBUM", {"Z_PK": library, "Z_ENT": layout.album_ent, "Z_OPT": 1,
                                                    "ZKIND": 1552, "ZTITLE": "", "ZTRASHEDSTATE": 0,
                                                    "ZUUID": layout.Stored(album["uuid"])})
                layout.SetMembers(library, members)
                continue
            text = album["uuid"].upper()
            row = by_uuid.get(text)
            if row is None:
                pk = layout.NextPk("ZGENERICALBUM")
                layout.Insert("ZGENERICALBUM", {"Z_PK": pk, "Z_ENT": layout.album_ent, "Z_OPT": 1, "ZKIND": 1550,
                                                "ZTITLE": name, "ZTRASHEDSTATE": 0, "ZUUID": layout.Stored(text)})
                changes["Albums"]["Added"].append(text)
            else:
                pk = row[0]
                if row[2] != name:
                    conn.execute("UPDATE ZGENERICALBUM SET ZTITLE = ? WHERE Z_PK = ?", (name, pk))
                    changes["Albums"]["Renamed"].append(text)
            kept.add(pk)
            layout.SetMembers(pk, members)
        for pk, kind, _title, value in rows:
            if kind == 1550 and pk not in kept:
                conn.execute("DELETE FROM ZGENERICALBUM WHERE Z_PK = ?", (pk,))
                conn.execute("DELETE FROM %s WHERE %s = ?" % (layout.join, layout.join_album), (pk,))
                changes["Albums"]["Removed"].append(layout.Text(value))
        layout.SetMax()
        conn.execute("COMMIT")
        return changes
    except (sqlite3.Error, KeyError, ValueError):
        return None
    finally:
        conn.close()


def InterApplyLogged(phone):
    phone.LogRequest("photosync", {"Applied": apply_list(phone.root)})


def finish_sync(phone):
    """At the photo sync's SyncFinished: the list applied, or held back for the opens the flag "PhotoListLate"
    names."""
    late = int(phone.flags.get("PhotoListLate", 0) or 0)
    if late > 0:
        phone.photo_list_reads = late
    else:
        InterApplyLogged(phone)


def database_opened(phone, phone_path):
    """The file service's note of an open for reading: a held-back list is applied before the open after its
    last counted one."""
    left = getattr(phone, "photo_list_reads", None)
    if left is None or phone_path != DATABASE:
        return
    if left > 0:
        phone.photo_list_reads = left - 1
        return
    phone.photo_list_reads = None
    InterApplyLogged(phone)
