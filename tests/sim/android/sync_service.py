"""File-sync service of the simulated phone ("sync:"): STAT, LIST, SEND, RECV, QUIT and the v2 STA2/LST2/LIS2.

The phone's file system is a folder; top-level folders are fixed, as on a real phone's read-only root.
A scenario file "sync.json" (read on every request) can add made-up listing entries and make the phone hostile:
{"extra_entries": {"/phone/dir": [{"name": "..", "mode": 33188, "size": 3, "time": 0}]},
 "hostile": {"/phone/file": "cut", "/phone/dir": "bad_id"}}
A hostile file is sent "cut" (half, then the stream ends), "short" (half, then DONE), "endless" (its data, then
more until the computer hangs up), "huge" (a DATA header of 2 GiB) or "silent" (nothing at all); a hostile
folder's listing is "bad_id" (a record that is no DENT after the first entry) or "cut" (the stream ends after
the first entry).
"""

import errno
import json
import os
import stat
import struct

MAX_DATA = 64 * 1024
MAX_PATH = 1024
ID = struct.Struct("<4sI")
STAT_V1 = struct.Struct("<4sIII")
DENT_V1 = struct.Struct("<4sIIII")
# id, error, dev, ino, mode, nlink, uid, gid, size, atime, mtime, ctime
STAT_V2 = struct.Struct("<4sIQQIIIIQqqq")
# the same fields as STAT_V2 followed by the name length
DENT_V2 = struct.Struct("<4sIQQIIIIQqqqI")


class StreamReader:
    """Exact reads over a transport stream that delivers chunks."""

    def __init__(self, stream):
        self.stream = stream
        self.buffer = bytearray()
        self.pos = 0

    def read_exactly(self, n):
        while len(self.buffer) - self.pos < n:
            chunk = self.stream.read()
            if not chunk:
                raise EOFError
            if self.pos:
                del self.buffer[:self.pos]
                self.pos = 0
            self.buffer += chunk
        data = bytes(self.buffer[self.pos:self.pos + n])
        self.pos += n
        return data


class BufferedWriter:
    """Collects small replies into stream packets of the transport's payload size."""

    def __init__(self, stream):
        self.stream = stream
        self.pending = bytearray()

    def write(self, data):
        self.pending += data
        if len(self.pending) >= self.stream.conn.max_payload:
            self.flush()

    def flush(self):
        if self.pending:
            data = bytes(self.pending)
            self.pending.clear()
            if not self.stream.write(data):
                raise EOFError


class SyncService:
    def __init__(self, scenario, root):
        self.scenario = scenario
        self.root = root

    def local(self, path):
        """Path on the computer of a phone path, confined to the phone's file system (links not followed)."""
        full = os.path.normpath(os.path.join(self.root, path.lstrip("/")))
        if full != self.root and not full.startswith(self.root + os.sep):
            return None
        return full

    def settings(self, key):
        try:
            with open(os.path.join(self.scenario, "sync.json"), encoding="utf-8") as f:
                return json.load(f).get(key, {})
        except (FileNotFoundError, ValueError):
            return {}

    def extra_entries(self, path):
        return self.settings("extra_entries").get(path.rstrip("/") or "/", [])

    def hostile(self, path):
        return self.settings("hostile").get(path.rstrip("/") or "/")

    @staticmethod
    def wait_for_hang_up(reader):
        try:
            while True:
                reader.read_exactly(1)
        except EOFError:
            pass

    def serve(self, stream):
        reader = StreamReader(stream)
        out = BufferedWriter(stream)
        try:
            while True:
                sid, length = ID.unpack(reader.read_exactly(8))
                if length > MAX_PATH:
                    self.fail(out, "path too long")
                    return
                path = reader.read_exactly(length).decode("utf-8", "surrogateescape")
                if sid == b"QUIT":
                    out.flush()
                    return
                handler = {b"STAT": self.do_stat, b"STA2": self.do_stat2, b"LST2": self.do_stat2,
                           b"LIST": self.do_list, b"LIS2": self.do_list2, b"SEND": self.do_send,
                           b"RECV": self.do_recv}.get(sid)
                if handler is None:
                    self.fail(out, "unknown sync command")
                    return
                if handler(sid, path, reader, out) is False:
                    out.flush()
                    return
                out.flush()
        except EOFError:
            return

    @staticmethod
    def fail(out, reason):
        data = reason.encode()
        out.write(ID.pack(b"FAIL", len(data)) + data)
        out.flush()

    def do_stat(self, sid, path, reader, out):
        local = self.local(path)
        try:
            st = os.stat(local) if local else None
        except OSError:
            st = None
        if st is None:
            out.write(STAT_V1.pack(b"STAT", 0, 0, 0))
        else:
            out.write(STAT_V1.pack(b"STAT", st.st_mode, st.st_size & 0xFFFFFFFF, int(st.st_mtime)))

    def do_stat2(self, sid, path, reader, out):
        local = self.local(path)
        try:
            if local is None:
                raise FileNotFoundError(errno.ENOENT, "")
            st = os.lstat(local) if sid == b"LST2" else os.stat(local)
        except OSError as exc:
            out.write(STAT_V2.pack(sid, exc.errno or errno.ENOENT, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
            return
        out.write(STAT_V2.pack(sid, 0, st.st_dev, st.st_ino, st.st_mode, st.st_nlink, st.st_uid, st.st_gid,
                               st.st_size, int(st.st_atime), int(st.st_mtime), int(st.st_ctime)))

    def listing(self, path):
        """(name, lstat result or dict) for every entry, "." and ".." first; empty when path is no folder."""
        local = self.local(path)
        if local is None or not os.path.isdir(local):
            return []
        entries = [(".", os.lstat(local)), ("..", os.lstat(os.path.dirname(local)))]
        for name in sorted(os.listdir(local)):
            try:
                entries.append((name, os.lstat(os.path.join(local, name))))
            except OSError:
                pass
        for extra in self.extra_entries(path):
            entries.append((extra["name"], extra))
        return entries

    def do_list(self, sid, path, reader, out):
        spoil = self.hostile(path)
        for index, (name, st) in enumerate(self.listing(path)):
            if spoil and index == 1:
                if spoil == "cut":
                    return False
                out.write(DENT_V1.pack(b"JUNK", 0, 0, 0, 0))
                return None
            raw = name.encode("utf-8", "surrogateescape")
            if isinstance(st, dict):
                mode, size, mtime = st.get("mode", 0o100644), st.get("size", 0), st.get("time", 0)
            else:
                mode, size, mtime = st.st_mode, st.st_size & 0xFFFFFFFF, int(st.st_mtime)
            out.write(DENT_V1.pack(b"DENT", mode, size, mtime, len(raw)) + raw)
        out.write(DENT_V1.pack(b"DONE", 0, 0, 0, 0))

    def do_list2(self, sid, path, reader, out):
        for name, st in self.listing(path):
            raw = name.encode("utf-8", "surrogateescape")
            if isinstance(st, dict):
                fields = (0, 0, 0, st.get("mode", 0o100644), 1, 0, 0, st.get("size", 0), 0, st.get("time", 0), 0)
            else:
                fields = (0, st.st_dev, st.st_ino, st.st_mode, st.st_nlink, st.st_uid, st.st_gid, st.st_size,
                          int(st.st_atime), int(st.st_mtime), int(st.st_ctime))
            out.write(DENT_V2.pack(b"DNT2", *fields, len(raw)) + raw)
        out.write(DENT_V2.pack(b"DONE", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))

    def writable(self, local):
        """Only below the fixed top-level folders can a file be made."""
        rel = os.path.relpath(local, self.root)
        top = rel.split(os.sep)[0]
        return rel != "." and os.sep in rel and os.path.isdir(os.path.join(self.root, top))

    def do_send(self, sid, spec, reader, out):
        path, _, mode_text = spec.rpartition(",")
        if not path:
            path, mode_text = spec, "33188"
        try:
            mode = int(mode_text)
        except ValueError:
            mode = 0o100644
        local = self.local(path)
        data = bytearray()
        target = None
        error = None
        if local is None or not self.writable(local):
            error = "couldn't create file: Read-only file system"
        elif os.path.isdir(local) and not os.path.islink(local):
            error = "couldn't create file: Is a directory"
        elif not stat.S_ISLNK(mode):
            try:
                os.makedirs(os.path.dirname(local), exist_ok=True)
                tmp = local + ".sync-tmp"
                target = open(tmp, "wb")
            except OSError as exc:
                error = "couldn't create file: %s" % exc.strerror
        mtime = 0
        while True:
            sid2, length = ID.unpack(reader.read_exactly(8))
            if sid2 == b"DATA":
                if length > MAX_DATA:
                    self.fail(out, "data too large")
                    return False
                chunk = reader.read_exactly(length)
                if target is not None:
                    target.write(chunk)
                elif error is None:
                    data += chunk
            elif sid2 == b"DONE":
                mtime = length
                break
            else:
                self.fail(out, "invalid data message")
                return False
        if error is not None:
            self.fail(out, error)
            return None
        if target is not None:
            target.close()
            os.replace(local + ".sync-tmp", local)
            os.chmod(local, stat.S_IMODE(mode))
            os.utime(local, (mtime, mtime))
        else:
            if os.path.lexists(local):
                os.remove(local)
            os.makedirs(os.path.dirname(local), exist_ok=True)
            os.symlink(bytes(data).rstrip(b"\0").decode("utf-8", "surrogateescape"), local)
        out.write(ID.pack(b"OKAY", 0))
        return None

    def inside(self, local):
        real = os.path.realpath(local)
        return real == self.root or real.startswith(self.root + os.sep)

    def do_recv(self, sid, path, reader, out):
        local = self.local(path)
        if local is not None and os.path.exists(local) and not self.inside(local):
            self.fail(out, "Permission denied")
            return None
        try:
            f = open(local, "rb") if local else None
        except OSError as exc:
            f, reason = None, exc.strerror
        else:
            reason = "No such file or directory"
        if f is None:
            self.fail(out, reason)
            return None
        spoil = self.hostile(path)
        if spoil is None:
            with f:
                while True:
                    chunk = f.read(MAX_DATA)
                    if not chunk:
                        break
                    out.write(ID.pack(b"DATA", len(chunk)) + chunk)
            out.write(ID.pack(b"DONE", 0))
            return None
        return self.spoiled_recv(spoil, f, reader, out)

    def spoiled_recv(self, spoil, f, reader, out):
        with f:
            data = f.read()
        if spoil in ("silent", "huge"):
            if spoil == "huge":
                out.write(ID.pack(b"DATA", 0x7FFFFFFF) + data[:16])
            out.flush()
            self.wait_for_hang_up(reader)
            return False
        if spoil in ("cut", "short"):
            data = data[:len(data) // 2]
        for at in range(0, len(data), MAX_DATA):
            chunk = data[at:at + MAX_DATA]
            out.write(ID.pack(b"DATA", len(chunk)) + chunk)
        if spoil == "cut":
            return False
        if spoil == "endless":
            while True:
                out.write(ID.pack(b"DATA", MAX_DATA) + b"\0" * MAX_DATA)
                out.flush()
        out.write(ID.pack(b"DONE", 0))
        return None
