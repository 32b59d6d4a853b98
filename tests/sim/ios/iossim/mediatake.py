"""The phone taking in a finished media sync, as a phone does: each delivered track filed at the path its
AssetCompleted named (copied from /Airlock/Media/ID, which stays), then the operations of the newest uploaded media
Sync plist applied to MediaLibrary.sqlitedb in the layout its release has (`medialib.py`): inserted tracks that were
delivered, deleted tracks, playlists inserted, updated (name and members) and deleted. Unknown operations, malformed
values and a missing or unreadable library are passed over."""
import datetime
import os
import plistlib
import re
import shutil
import sqlite3
import struct

from .medialib import PHONE_DB

MEDIA_PLISTS = os.path.join("iTunes_Control", "Sync", "Media")
EPOCH_2001 = datetime.datetime(2001, 1, 1)
# The item flags of each media type, as the Sync plist names them.
KINDS = {frozenset(["is_audio_book"]): 2, frozenset(["is_podcast"]): 4, frozenset(["is_song"]): 8,
         frozenset(["is_itunes_u"]): 0x20, frozenset(["is_podcast", "is_movie"]): 0x100,
         frozenset(["is_tv_show"]): 0x200, frozenset(["is_movie", "is_music_video"]): 0x400,
         frozenset(["is_movie"]): 0x800, frozenset(["is_itunes_u", "is_movie"]): 0x1000,
         frozenset(["is_home_video"]): 0x2000, frozenset(["is_ringtone"]): 0x4000}
FLAGS = set().union(*KINDS)


def phone_file(root, path):
    """The host path of a phone path, or None when it would leave the phone's file system."""
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    return full if full.startswith(os.path.realpath(root) + os.sep) else None


def file_asset(root, asset, asset_path):
    """Copies the delivered asset to its place; the phone path, or None when there is nothing to file."""
    source = os.path.join(root, "Airlock", "Media", asset)
    target = phone_file(root, asset_path) if isinstance(asset_path, str) else None
    if target is None or not os.path.isfile(source):
        return None
    os.makedirs(os.path.dirname(target), exist_ok=True)
    shutil.copyfile(source, target)
    return asset_path


def newest_plist(root):
    folder = os.path.join(root, MEDIA_PLISTS)
    try:
        names = [n for n in os.listdir(folder) if re.match(r"^Sync_[0-9A-F]{8}\.plist$", n)]
    except OSError:
        return None
    if not names:
        return None
    newest = max(names, key=lambda n: os.stat(os.path.join(folder, n)).st_mtime_ns)
    try:
        with open(os.path.join(folder, newest), "rb") as f:
            return plistlib.load(f)
    except Exception:  # noqa: BLE001 - a plist the phone cannot read changes nothing
        return None


class Library:
    """The phone's media library database, open for the changes of one sync."""

    def __init__(self, conn):
        self.conn = conn
        self.columns = {name: {row[1] for row in conn.execute("PRAGMA table_info(%s)" % name)}
                        for (name,) in conn.execute("SELECT name FROM sqlite_master WHERE type='table'")}

    def Insert(self, table, row):
        if table not in self.columns:
            return
        row = {k: v for k, v in row.items() if k in self.columns[table]}
        self.conn.execute("INSERT OR REPLACE INTO %s (%s) VALUES (%s)" % (table, ", ".join(row), ", ".join(
            "?" * len(row))), list(row.values()))

    def Delete(self, table, column, value):
        if table in self.columns and column in self.columns[table]:
            self.conn.execute("DELETE FROM %s WHERE %s=?" % (table, column), (value,))

    def ItemOf(self, sync_id):
        """The item pid of a sync id (the same number on releases without item_store), or None."""
        if "item_store" in self.columns:
            row = self.conn.execute("SELECT item_pid FROM item_store WHERE sync_id=?", (sync_id,)).fetchone()
            return row[0] if row else None
        row = self.conn.execute("SELECT item_pid FROM item WHERE item_pid=?", (sync_id,)).fetchone()
        return row[0] if row else None

    def NameId(self, table, key, text_column, text):
        """The row id of a name in a name table, made when missing; None for no name."""
        if not isinstance(text, str) or not text or table not in self.columns:
            return None
        row = self.conn.execute("SELECT %s FROM %s WHERE %s=?" % (key, table, text_column), (text,)).fetchone()
        if row:
            return row[0]
        new = (self.conn.execute("SELECT MAX(%s) FROM %s" % (key, table)).fetchone()[0] or 0) + 1
        self.Insert(table, {key: new, text_column: text})
        return new

    def InsertTrack(self, sync_id, item, path, size):
        if "item_store" in self.columns:
            pid = (self.conn.execute("SELECT MAX(item_pid) FROM item").fetchone()[0] or 0) + 1
            self.Insert("item_store", {"item_pid": pid, "sync_id": sync_id})
        else:
            pid = sync_id
        folder, name = os.path.split(path.lstrip("/"))
        flags = frozenset(k for k in FLAGS if item.get(k))
        created = item.get("date_created")
        seconds = int((created - EPOCH_2001).total_seconds()) if isinstance(created, datetime.datetime) else 0
        self.Insert("item", {
            "item_pid": pid, "media_type": KINDS.get(flags, 8), "location_kind_id": 1,
            "item_artist_pid": self.NameId("item_artist", "item_artist_pid", "item_artist", item.get("artist")),
            "album_pid": self.NameId("album", "album_pid", "album", item.get("album")),
            "base_location_id": self.NameId("base_location", "base_location_id", "path", folder)})
        self.Insert("item_extra", {"item_pid": pid, "title": item.get("title"), "location": name, "file_size": size,
                                   "total_time_ms": item.get("total_time_ms", 0), "date_created": seconds,
                                   "date_modified": seconds})

    def DeleteTrack(self, sync_id):
        pid = self.ItemOf(sync_id)
        if pid is None:
            return
        for table in ("item", "item_extra", "item_store", "lyrics", "container_item"):
            self.Delete(table, "item_pid", pid)
        if "container_items" in self.columns:
            for container, blob in self.conn.execute("SELECT container_pid, item_pid_data FROM container_items"):
                members = [m for m in unpack(blob) if m != pid]
                self.SetMembers(container, members)

    def SetMembers(self, container, members):
        self.Delete("container_item", "container_pid", container)
        for position, member in enumerate(members):
            self.Insert("container_item", {"container_pid": container, "item_pid": member, "position": position})
        self.Insert("container_items", {"container_pid": container,
                                        "item_pid_data": b"".join(struct.pack("<q", m) for m in members)})

    def SetPlaylist(self, pid, operation):
        container = operation.get("container") if isinstance(operation.get("container"), dict) else {}
        name = container.get("name")
        if operation["operation"] == "insert_playlist" or name is not None:
            self.Insert("container", {"container_pid": pid, "name": name if isinstance(name, str) else "",
                                      "is_hidden": 0, "distinguished_kind": 0})
        members = operation.get("item_to_container")
        if isinstance(members, list):
            items = [self.ItemOf(m) for m in members if isinstance(m, int)]
            self.SetMembers(pid, [i for i in items if i is not None])

    def DeletePlaylist(self, pid):
        for table in ("container", "container_item", "container_items"):
            self.Delete(table, "container_pid", pid)


def unpack(blob):
    if not isinstance(blob, bytes):
        return []
    return [struct.unpack("<q", blob[i:i + 8])[0] for i in range(0, len(blob) - len(blob) % 8, 8)]


def apply_sync(root, delivered):
    """Applies the newest media Sync plist to the library; delivered maps sync ids to the phone paths their files
    were filed at. The names of the operations applied, in order."""
    plist = newest_plist(root)
    database = os.path.join(root, PHONE_DB.lstrip("/"))
    if not isinstance(plist, dict) or not os.path.isfile(database):
        return []
    operations = plist.get("operations")
    if not isinstance(operations, list):
        return []
    applied = []
    conn = sqlite3.connect(database, isolation_level=None)
    try:
        library = Library(conn)
        conn.execute("BEGIN")
        # Tracks before playlists, so the members an update names are there.
        ordered = sorted((op for op in operations if isinstance(op, dict) and isinstance(op.get("pid"), int)),
                         key=lambda op: 0 if str(op.get("operation")).endswith("_track") else 1)
        for op in ordered:
            name, pid = op.get("operation"), op["pid"]
            if name == "insert_track" and pid in delivered and isinstance(op.get("item"), dict):
                path = delivered[pid]
                library.InsertTrack(pid, op["item"], path, os.path.getsize(phone_file(root, path)))
            elif name == "delete_track":
                library.DeleteTrack(pid)
            elif name in ("insert_playlist", "update_playlist"):
                library.SetPlaylist(pid, op)
            elif name == "delete_playlist":
                library.DeletePlaylist(pid)
            else:
                continue
            applied.append(name)
        conn.execute("COMMIT")
        conn.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    except sqlite3.Error:
        return []  # closed unfinished: nothing of it stays
    finally:
        conn.close()
    return applied
