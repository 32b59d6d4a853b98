"""The companion app's files and media libraries on the simulated phone.

"file" service (GET downloads, POST uploads); the command number and its JSON data come in the headers "type" and
"data", else in the query ("type=N&data=<percent-encoded>"):
  27 {"Path"}                           the phone file's bytes (404 when it is missing or outside the phone)
  35, 102, 103 {"ID", "Path", "Width"}, 101 {"PackageName", "Width"}, 122 {"Width"}: a grey PNG that wide
  26, POST {"AlbumID", "Path", "Type"}  stores the raw body at the phone path and answers the new item's record
                                        of the kind; "400" for a bad request, "401" for a path under a folder of
                                        app.json's "refused" list; kind 7 installs the package (app_apps.py)
A GET of a phone path with the query "Play=1&..." answers the file's bytes. An armed "status" fault answers the
next request (of that command) with its status; an armed "short" or "endless" fault answers the next download with
a partial answer that announces the whole file by its range alone (no length), and then sends half the file, or
the file's size and 4 MB more; an armed "redirect" fault answers it with a 302 to its URL.

"msg" commands answered here (an app.json "replies" entry for the command wins):
  14 music ("iMusic" 1) or ringtones ("iMusic" 0; "SystemRingtone" 0 leaves out those marked "System"),
  15 videos and 17 photos ("AlbumID", "Start", "Limit"), 16 e-books ("AlbumID"), 28, 67, 68, 69 the e-book,
  photo, video and music albums, 22 a folder's entries ("Path"; "Deep" levels below it), 23 deletes a file or
  folder (kind 1) or a media item by "ID" ("1", "401", or "0" when there is none), 24 makes a folder with its
  parents, 25 "1" when the path exists, 38 a path's record ("0" when it is missing).
The libraries are the scenario's "media.json" ({"albums": {"ebook"|"photo"|"video"|"music": [...]},
"items": {"<kind>": [records]}}); uploads and deletions change it. Every "file" request is logged to "app.log"
({"service": "file", "method", "path", "headers", "type", "data", "size": bytes of its body}).
"""

import json
import os
import shutil
import struct
import threading
import time
import urllib.parse
import zlib

from app_http import head, redirect, response
from phone_shell import confined, load_json

UPLOAD, DOWNLOAD = 26, 27
PICTURES = {35, 101, 102, 103, 122}
ALBUM_COMMANDS = {28: "ebook", 67: "photo", 68: "video", 69: "music"}
KIND_FILE, KIND_EBOOK, KIND_PHOTO, KIND_VIDEO, KIND_MUSIC, KIND_RINGTONE, KIND_APK, KIND_MEMO = range(1, 9)
MAX_WIDTH = 4096
MAX_DEPTH = 128
CHUNK = 1 << 20


def png(width):
    """A grey PNG width pixels wide and three quarters of that high."""
    width = max(1, min(width, MAX_WIDTH))
    height = max(1, width * 3 // 4)
    rows = b"".join(b"\x00" + b"\x80" * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def discard(reader, length):
    """Reads a body that is not kept."""
    with open(os.devnull, "wb") as sink:
        reader.copy_body(length, sink)


def now_text(seconds=None):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.localtime(seconds))


def json_value(text, kind):
    """The JSON value of that Python kind (dict, list) the text holds, or None."""
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, kind) else None


def json_object(text):
    return json_value(text, dict)


def number(value, default):
    return value if isinstance(value, int) and not isinstance(value, bool) else default


class AppMedia:
    def __init__(self, app):
        self.app = app
        self.root = os.path.realpath(os.path.join(app.scenario, "fs"))

    # State.
    def local(self, path):
        return confined(self.root, path) if isinstance(path, str) and path else None

    def phone_path(self, local):
        return "/" + os.path.relpath(local, self.root).replace(os.sep, "/")

    def library(self):
        return load_json(os.path.join(self.app.scenario, "media.json"), {})

    def save(self, library):
        path = os.path.join(self.app.scenario, "media.json")
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(library, f)
        os.replace(path + ".tmp", path)

    def refused(self, path):
        for folder in self.app.settings().get("refused", []):
            folder = folder.rstrip("/")
            if path == folder or path.startswith(folder + "/"):
                return True
        return False

    def entry(self, local):
        info = os.stat(local)
        directory = os.path.isdir(local)
        return {"FileType": 2 if directory else 1, "ModifyTime": now_text(info.st_mtime),
                "Path": self.phone_path(local), "ShowName": os.path.basename(local) if local != self.root else "/",
                "Size": 0 if directory else info.st_size}

    # "file" service.
    def serves(self, method, path):
        target, _, query = path.partition("?")
        return target == "/file" or (method == "GET" and query.startswith("Play=1"))

    def serve(self, conn, reader, method, path, headers):
        target, _, query = path.partition("?")
        fields = urllib.parse.parse_qs(query, keep_blank_values=True)
        type_text = headers.get("type", fields.get("type", [""])[0])
        if "data" in headers:
            data_text = headers["data"].encode("latin-1").decode("utf-8", "replace")
        else:
            data_text = fields.get("data", [""])[0]
        length = reader.length(headers)
        record = {"service": "file", "method": method, "path": path, "type": type_text, "data": data_text,
                  "headers": {k: headers[k] for k in ("type", "data") if k in headers}, "size": length}
        fault = self.app.take_fault("status", type_text)
        if fault:
            self.app.log("app.log", record)
            discard(reader, length)
            return conn.write(response(fault["status"], b"%d" % fault["status"]))
        if target != "/file":
            reader.body(0)
            self.app.log("app.log", record)
            return self.send_file(conn, self.local(urllib.parse.unquote(target)))
        if method == "POST" and type_text == str(UPLOAD):
            answer = self.upload(reader, length, json_object(data_text))
            self.app.log("app.log", record)
            conn.write(response(200, answer.encode()))
            return
        reader.body(min(length, CHUNK))
        self.app.log("app.log", record)
        data = json_object(data_text) or {}
        if type_text == str(DOWNLOAD):
            fault = self.app.take_fault("redirect", type_text)
            if fault:
                return conn.write(redirect(fault["location"]))
            for kind in ("short", "endless"):
                if self.app.take_fault(kind, type_text):
                    return self.send_ranged(conn, self.local(data.get("Path")), kind == "short")
            return self.send_file(conn, self.local(data.get("Path")))
        if type_text.isdigit() and int(type_text) in PICTURES:
            return conn.write(response(200, png(number(data.get("Width"), 100)), "image/png"))
        conn.write(response(400, b"400"))

    def send_file(self, conn, local):
        if local is None or not os.path.isfile(local):
            return conn.write(response(404, b"no such file"))
        with open(local, "rb") as f:
            conn.write(head(200, os.fstat(f.fileno()).st_size, "application/octet-stream"))
            for block in iter(lambda: f.read(CHUNK), b""):
                conn.write(block)

    def send_ranged(self, conn, local, short):
        if local is None or not os.path.isfile(local):
            return conn.write(response(404, b"no such file"))
        size = os.path.getsize(local)
        conn.write(b"HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-%d/%d\r\nConnection: close\r\n\r\n"
                   % (size - 1, size))
        with open(local, "rb") as f:
            data = f.read()
        if short:
            return conn.write(data[:size // 2])
        conn.write(data)
        block = b"e" * 65536
        for _ in range(4 * 1024 * 1024 // len(block)):
            conn.write(block)

    def upload(self, reader, length, data):
        kind = number(data.get("Type"), 0) if data else 0
        if kind == KIND_APK:
            return self.install(reader, length)
        path = data.get("Path") if data else None
        local = self.local(path)
        if not 1 <= kind <= 8 or local is None or local == self.root or os.path.isdir(local):
            discard(reader, length)
            return "400"
        if self.refused(self.phone_path(local)):
            discard(reader, length)
            return "401"
        os.makedirs(os.path.dirname(local), exist_ok=True)
        partial = local + ".part"
        with open(partial, "wb") as out:
            complete = reader.copy_body(length, out)
        if not complete:
            os.remove(partial)
            return "400"
        os.replace(partial, local)
        item = self.entry(local)
        item["Path"] = path
        if kind == KIND_FILE:
            return json.dumps(item, sort_keys=True)
        with self.app.lock:
            library = self.library()
            items = library.setdefault("items", {}).setdefault(str(kind), [])
            library["next_id"] = library.get("next_id", 1000) + 1
            item.update({"ID": str(library["next_id"]), "AlbumID": data.get("AlbumID", ""),
                         "CreateTime": item["ModifyTime"], "Exist": 1})
            del item["FileType"]
            items.append(item)
            self.save(library)
        return json.dumps(item, sort_keys=True)

    def install(self, reader, length):
        """An uploaded package, installed by the app whatever the phone path."""
        partial = os.path.join(self.app.scenario, "upload-%d.part" % threading.get_ident())
        with open(partial, "wb") as out:
            complete = reader.copy_body(length, out)
        if not complete:
            os.remove(partial)
            return "400"
        return self.app.apps.install(partial)

    # "msg" commands.
    def command(self, type_text, data_text):
        """The answer to a command of the files and media, or None for other commands."""
        if not type_text.isdigit():
            return None
        command = int(type_text)
        data = json_object(data_text) or {}
        if command in ALBUM_COMMANDS:
            return json.dumps(self.library().get("albums", {}).get(ALBUM_COMMANDS[command], []), sort_keys=True)
        handler = {14: self.audio, 15: self.videos, 16: self.ebooks, 17: self.photos, 22: self.listing,
                   23: self.delete, 24: self.make_folder, 25: self.exists, 38: self.info}.get(command)
        return handler(data) if handler else None

    def items(self, kind):
        return self.library().get("items", {}).get(str(kind), [])

    @staticmethod
    def page(items, data):
        start = max(0, number(data.get("Start"), 0))
        limit = number(data.get("Limit"), -1)
        return json.dumps(items[start:] if limit < 0 else items[start:start + limit], sort_keys=True)

    def in_album(self, kind, data):
        album = data.get("AlbumID", "")
        return [i for i in self.items(kind) if not album or i.get("AlbumID", "") == album]

    def audio(self, data):
        if number(data.get("iMusic"), 1) == 1:
            return self.page(self.items(KIND_MUSIC), data)
        tones = self.items(KIND_RINGTONE)
        if data.get("SystemRingtone") == 0:
            tones = [t for t in tones if not t.get("System")]
        return self.page(tones, data)

    def videos(self, data):
        return self.page(self.in_album(KIND_VIDEO, data), data)

    def photos(self, data):
        return self.page(self.in_album(KIND_PHOTO, data), data)

    def ebooks(self, data):
        return json.dumps(self.in_album(KIND_EBOOK, data), sort_keys=True)

    def listing(self, data):
        local = self.local(data.get("Path"))
        depth = min(max(0, number(data.get("Deep"), 0)), MAX_DEPTH)
        entries = []

        def walk(folder, level):
            for name in sorted(os.listdir(folder)):
                if name.endswith(".part"):
                    continue
                child = os.path.join(folder, name)
                entries.append(self.entry(child))
                if os.path.isdir(child) and not os.path.islink(child) and level < depth:
                    walk(child, level + 1)

        if local is not None and os.path.isdir(local):
            walk(local, 0)
        return json.dumps(entries, sort_keys=True)

    def delete(self, data):
        kind = number(data.get("Type"), 0)
        if kind == KIND_FILE:
            local = self.local(data.get("Path"))
            if local is None or local == self.root or not os.path.lexists(local):
                return "0"
            if self.refused(self.phone_path(local)):
                return "401"
            if os.path.isdir(local) and not os.path.islink(local):
                shutil.rmtree(local)
            else:
                os.remove(local)
            return "1"
        with self.app.lock:
            library = self.library()
            items = library.get("items", {}).get(str(kind), [])
            found = [i for i in items if i.get("ID") == data.get("ID")]
            if not found:
                return "0"
            if self.refused(found[0].get("Path", "")):
                return "401"
            items.remove(found[0])
            self.save(library)
        local = self.local(found[0].get("Path"))
        if local is not None and os.path.isfile(local):
            os.remove(local)
        return "1"

    def make_folder(self, data):
        local = self.local(data.get("Path"))
        if local is None or (os.path.exists(local) and not os.path.isdir(local)):
            return "0"
        if self.refused(self.phone_path(local)):
            return "401"
        os.makedirs(local, exist_ok=True)
        return "1"

    def exists(self, data):
        local = self.local(data.get("Path"))
        return "1" if local is not None and os.path.exists(local) else "0"

    def info(self, data):
        local = self.local(data.get("Path"))
        if local is None or not os.path.exists(local):
            return "0"
        return json.dumps(self.entry(local), sort_keys=True)
