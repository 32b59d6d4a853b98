"""AFC ("com.apple.afc", "com.apple.afc2") on the phone's folder, confined to it."""
import errno
import os
import shutil
import stat
import struct
import time

from .. import hostile, itunescdb, photosync, services, syncplist
from ..wire import PeerClosed, recv_exact

MAGIC = b"CFA6LPAA"
HEADER = struct.Struct("<8sQQQQ")  # magic, entire length, this length, packet number, operation
MAX_PACKET = 64 * 1024 * 1024
MAX_READ = 16 * 1024 * 1024

OP_STATUS, OP_DATA, OP_READ_DIR = 0x01, 0x02, 0x03
OP_TRUNCATE, OP_REMOVE_PATH, OP_MAKE_DIR, OP_GET_FILE_INFO, OP_GET_DEVINFO = 0x07, 0x08, 0x09, 0x0A, 0x0B
OP_FILE_OPEN, OP_FILE_OPEN_RES, OP_FILE_READ, OP_FILE_WRITE = 0x0D, 0x0E, 0x0F, 0x10
OP_FILE_SEEK, OP_FILE_TELL, OP_FILE_TELL_RES, OP_FILE_CLOSE, OP_FILE_SET_SIZE = 0x11, 0x12, 0x13, 0x14, 0x15
OP_RENAME_PATH, OP_FILE_LOCK, OP_MAKE_LINK, OP_SET_FILE_MOD_TIME = 0x18, 0x1B, 0x1C, 0x1E
OP_REMOVE_PATH_AND_CONTENTS = 0x22

E_SUCCESS, E_UNKNOWN_ERROR, E_INVALID_ARG, E_OBJECT_NOT_FOUND, E_OBJECT_IS_DIR = 0, 1, 7, 8, 9
E_PERM_DENIED, E_UNKNOWN_PACKET_TYPE, E_OBJECT_EXISTS, E_NO_SPACE_LEFT, E_IO_ERROR, E_DIR_NOT_EMPTY = 10, 6, 16, 18, 20, 33

ERRNO_CODES = {
    errno.ENOENT: E_OBJECT_NOT_FOUND, errno.EISDIR: E_OBJECT_IS_DIR, errno.EACCES: E_PERM_DENIED,
    errno.EPERM: E_PERM_DENIED, errno.EEXIST: E_OBJECT_EXISTS, errno.ENOTEMPTY: E_DIR_NOT_EMPTY,
    errno.ENOSPC: E_NO_SPACE_LEFT, errno.ENOTDIR: E_OBJECT_NOT_FOUND, errno.ELOOP: E_PERM_DENIED,
}

OPEN_FLAGS = {
    1: os.O_RDONLY,
    2: os.O_RDWR | os.O_CREAT,
    3: os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
    4: os.O_RDWR | os.O_CREAT | os.O_TRUNC,
    5: os.O_WRONLY | os.O_APPEND | os.O_CREAT,
    6: os.O_RDWR | os.O_APPEND | os.O_CREAT,
}


class AfcError(Exception):
    def __init__(self, code):
        super().__init__(code)
        self.code = code


class Body:
    """Reads the fixed fields and NUL-terminated texts of a request body."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def U64(self):
        if self.pos + 8 > len(self.data):
            raise AfcError(E_INVALID_ARG)
        (value,) = struct.unpack_from("<Q", self.data, self.pos)
        self.pos += 8
        return value

    def I64(self):
        value = self.U64()
        return value - (1 << 64) if value >= (1 << 63) else value

    def Text(self):
        end = self.data.find(b"\0", self.pos)
        if end < 0:
            end = len(self.data)
        text = self.data[self.pos:end]
        self.pos = end + 1
        try:
            return text.decode("utf-8")
        except UnicodeDecodeError as exc:
            raise AfcError(E_INVALID_ARG) from exc

    def Rest(self):
        return self.data[self.pos:]


class AfcConnection:
    """AFC on the phone's file system, or on another folder (root); visible limits the top-level names reachable."""

    def __init__(self, phone, sock, root=None, visible=None, where="com.apple.afc"):
        self.phone = phone
        self.sock = sock
        self.where = where  # the service name hostile rules match
        self.root = os.path.realpath(root or phone.root)
        self.visible = set(visible) if visible is not None else None
        self.handles = {}
        self.written = {}  # handle -> [phone path, bytes written] of the files opened for writing
        self.paths = {}  # handle -> phone path of every open file
        self.next_handle = 1

    # Paths
    def InterInside(self, host_path):
        return host_path == self.root or host_path.startswith(self.root + os.sep)

    def Resolve(self, path, follow=True):
        """Maps a phone path to a host path under the root; ".." above the root and links leading out are refused."""
        if not path or "\0" in path:
            raise AfcError(E_INVALID_ARG)
        parts = []
        for part in path.split("/"):
            if part in ("", "."):
                continue
            if part == "..":
                if not parts:
                    raise AfcError(E_PERM_DENIED)
                parts.pop()
            else:
                parts.append(part)
        if self.visible is not None and parts and parts[0] not in self.visible:
            raise AfcError(E_PERM_DENIED)
        host = os.path.join(self.root, *parts)
        if follow:
            real = os.path.realpath(host)
        else:
            real = os.path.join(os.path.realpath(os.path.dirname(host)), os.path.basename(host)) if parts else self.root
        if not self.InterInside(real):
            raise AfcError(E_PERM_DENIED)
        return real

    def PhonePath(self, host_path):
        if host_path == self.root:
            return "/"
        return "/" + os.path.relpath(host_path, self.root).replace(os.sep, "/")

    def Handle(self, body, with_number=False):
        handle = body.U64()
        fd = self.handles.get(handle)
        if fd is None:
            raise AfcError(E_INVALID_ARG)
        return (fd, handle) if with_number else fd

    # Packets
    def Send(self, packet_num, operation, fixed=b"", data=b"", request=None):
        this_length = HEADER.size + len(fixed)
        frame = HEADER.pack(MAGIC, this_length + len(data), this_length, packet_num, operation) + fixed + data
        if not hostile.send_frame(self.phone, self.where, request, self.sock, frame, (8, 8)):
            raise PeerClosed()

    def Run(self):
        try:
            while True:
                magic, entire, this, packet_num, request = HEADER.unpack(recv_exact(self.sock, HEADER.size))
                if magic != MAGIC or this < HEADER.size or entire < this or entire > MAX_PACKET:
                    return  # not AFC: drop the connection
                body = Body(recv_exact(self.sock, entire - HEADER.size))
                try:
                    operation, fixed, data = self.Dispatch(request, body)
                except AfcError as exc:
                    operation, fixed, data = OP_STATUS, struct.pack("<Q", exc.code), b""
                except OSError as exc:
                    operation, fixed, data = OP_STATUS, struct.pack("<Q", ERRNO_CODES.get(exc.errno, E_IO_ERROR)), b""
                self.Send(packet_num, operation, fixed, data, request)
        except PeerClosed:
            return
        finally:
            for fd in self.handles.values():
                os.close(fd)
            self.handles.clear()

    def Dispatch(self, operation, body):
        handler = self.OPS.get(operation)
        if handler is None:
            raise AfcError(E_UNKNOWN_PACKET_TYPE)
        result = handler(self, body)
        if result is None:
            return OP_STATUS, struct.pack("<Q", E_SUCCESS), b""
        return result

    @staticmethod
    def InterDictionary(pairs):
        return OP_DATA, b"", b"".join(str(k).encode() + b"\0" + str(v).encode() + b"\0" for k, v in pairs)

    # Operations
    def DoDeviceInfo(self, body):
        fs = os.statvfs(self.root)
        flags = self.phone.flags
        return self.InterDictionary([
            ("Model", self.phone.values.get("ProductType", "iPhone")),
            ("FSTotalBytes", flags.get("FSTotalBytes", fs.f_blocks * fs.f_frsize)),
            ("FSFreeBytes", flags.get("FSFreeBytes", fs.f_bavail * fs.f_frsize)),
            ("FSBlockSize", 4096),
        ])

    def InterEndless(self, path, itself=False):
        """True for a path below the flag "AFCEndlessFolder" (or that folder, with itself), where every folder
        holds one more ("d")."""
        top = self.phone.flags.get("AFCEndlessFolder", "").rstrip("/")
        phone_path = self.PhonePath(path)
        return bool(top) and (phone_path.startswith(top + "/") or (itself and phone_path == top))

    def DoReadDir(self, body):
        path = self.Resolve(body.Text())
        if self.InterEndless(path, itself=True):
            return OP_DATA, b"", b".\0..\0d\0"
        if not os.path.isdir(path):
            raise AfcError(E_OBJECT_NOT_FOUND if not os.path.exists(path) else E_INVALID_ARG)
        names = sorted(os.listdir(path))
        if self.visible is not None and path == self.root:
            names = [n for n in names if n in self.visible]
        # "AFCListExtra": phone folder -> names listed beside its own (e.g. "", "/", "./" for the folder itself).
        names = [".", ".."] + names + self.phone.flags.get("AFCListExtra", {}).get(self.PhonePath(path), [])
        return OP_DATA, b"", b"".join(n.encode() + b"\0" for n in names)

    def DoFileInfo(self, body):
        requested = body.Text()
        self.phone.LogRequest(self.where, {"Op": "info", "Path": requested})
        failure = self.phone.flags.get("AFCFailInfo", {}).get(requested)
        if failure:
            raise AfcError(failure)
        path = self.Resolve(requested, follow=False)
        if self.InterEndless(path):
            return self.InterDictionary([("st_size", 0), ("st_ifmt", "S_IFDIR"), ("st_mtime", 0)])
        st = os.lstat(path)
        kind = "S_IFLNK" if stat.S_ISLNK(st.st_mode) else "S_IFDIR" if stat.S_ISDIR(st.st_mode) else "S_IFREG"
        pairs = [("st_size", st.st_size), ("st_blocks", st.st_blocks), ("st_nlink", st.st_nlink), ("st_ifmt", kind),
                 ("st_mtime", st.st_mtime_ns), ("st_birthtime", st.st_mtime_ns)]
        if kind == "S_IFLNK":
            target = os.readlink(path)
            if os.path.isabs(target) and self.InterInside(target):
                target = self.PhonePath(target)
            pairs.append(("LinkTarget", target))
        return self.InterDictionary(pairs)

    def DoOpen(self, body):
        flags = OPEN_FLAGS.get(body.U64())
        if flags is None:
            raise AfcError(E_INVALID_ARG)
        path = self.Resolve(body.Text())
        if os.path.isdir(path):
            raise AfcError(E_OBJECT_IS_DIR)
        if flags & (os.O_WRONLY | os.O_RDWR) and self.InterRefuseOpen(self.PhonePath(path)):
            raise AfcError(E_PERM_DENIED)
        if not flags & (os.O_WRONLY | os.O_RDWR):
            photosync.database_opened(self.phone, self.PhonePath(path))
        fd = os.open(path, flags, 0o644)
        handle = self.next_handle
        self.next_handle += 1
        self.handles[handle] = fd
        self.paths[handle] = self.PhonePath(path)
        if flags & (os.O_WRONLY | os.O_RDWR):
            self.written[handle] = [self.PhonePath(path), 0]
        return OP_FILE_OPEN_RES, struct.pack("<Q", handle), b""

    def InterRefuseOpen(self, phone_path):
        """Flag "AFCFailOpen" {phone path: n}: the first n opens of the path for writing are refused."""
        limit = self.phone.flags.get("AFCFailOpen", {}).get(phone_path)
        if not limit:
            return False
        counts = self.phone.__dict__.setdefault("afc_refused_opens", {})
        counts[phone_path] = counts.get(phone_path, 0) + 1
        return counts[phone_path] <= limit

    def DoRead(self, body):
        fd, handle = self.Handle(body, with_number=True)
        length = body.U64()
        if length > MAX_READ:
            raise AfcError(E_INVALID_ARG)
        time.sleep(self.phone.flags.get("AFCReadDelay", 0))
        if self.paths.get(handle) in self.phone.flags.get("AFCFailRead", {}):
            raise AfcError(E_IO_ERROR)
        if self.paths.get(handle) in self.phone.flags.get("AFCEndlessRead", []):
            return OP_DATA, b"", b"x" * length  # a file that never ends, whatever its size says
        return OP_DATA, b"", os.read(fd, length)

    def DoWrite(self, body):
        handle = body.U64()
        fd = self.handles.get(handle)
        if fd is None:
            raise AfcError(E_INVALID_ARG)
        data = body.Rest()
        target = self.written.get(handle)
        failure = self.phone.flags.get("AFCFailWrite", {}).get(target[0]) if target else None
        if failure:
            raise AfcError(failure)
        limit = self.phone.flags.get("AFCDiskFullAfter")
        full = target is not None and limit is not None and target[1] + len(data) > limit
        if full:
            data = data[:max(0, limit - target[1])]
        if target:
            target[1] += len(data)
        while data:
            data = data[os.write(fd, data):]
        if full:
            raise AfcError(E_NO_SPACE_LEFT)

    def DoSeek(self, body):
        fd = self.Handle(body)
        whence = body.U64()
        offset = body.I64()
        if whence not in (os.SEEK_SET, os.SEEK_CUR, os.SEEK_END):
            raise AfcError(E_INVALID_ARG)
        os.lseek(fd, offset, whence)

    def DoTell(self, body):
        fd = self.Handle(body)
        return OP_FILE_TELL_RES, struct.pack("<Q", os.lseek(fd, 0, os.SEEK_CUR)), b""

    def DoClose(self, body):
        handle = body.U64()
        fd = self.handles.pop(handle, None)
        if fd is None:
            raise AfcError(E_INVALID_ARG)
        self.paths.pop(handle, None)
        os.close(fd)
        target = self.written.pop(handle, None)
        if target and target[1]:
            self.phone.LogRequest(self.where, {"Op": "write", "Path": target[0], "Bytes": target[1]})
            itunescdb.check(self.phone, target[0], self.Resolve(target[0]))
            syncplist.check(self.phone, target[0], self.Resolve(target[0]))

    def DoSetSize(self, body):
        fd = self.Handle(body)
        os.ftruncate(fd, body.U64())

    def DoLock(self, body):
        self.Handle(body)

    def DoTruncate(self, body):
        size = body.U64()
        os.truncate(self.Resolve(body.Text()), size)

    def InterRemove(self, body, remove_dir):
        path = self.Resolve(body.Text(), follow=False)
        if path == self.root or self.PhonePath(path) in self.phone.flags.get("AFCRefuseRemove", []):
            raise AfcError(E_PERM_DENIED)
        if os.path.isdir(path) and not os.path.islink(path):
            remove_dir(path)
        else:
            os.unlink(path)
        self.phone.LogRequest(self.where, {"Op": "remove", "Path": self.PhonePath(path)})

    def DoRemove(self, body):
        self.InterRemove(body, os.rmdir)

    def DoRemoveAll(self, body):
        self.InterRemove(body, shutil.rmtree)

    def DoMakeDir(self, body):
        os.makedirs(self.Resolve(body.Text()), exist_ok=True)

    def DoRename(self, body):
        source = self.Resolve(body.Text(), follow=False)
        target = self.Resolve(body.Text(), follow=False)
        if self.root in (source, target):
            raise AfcError(E_PERM_DENIED)
        if not os.path.lexists(source):
            raise AfcError(E_OBJECT_NOT_FOUND)
        failure = self.phone.flags.get("AFCFailRename", {}).get(self.PhonePath(target))
        if failure:
            raise AfcError(failure)
        os.rename(source, target)
        self.phone.LogRequest(self.where, {"Op": "rename", "From": self.PhonePath(source), "To": self.PhonePath(target)})
        itunescdb.check(self.phone, self.PhonePath(target), target)
        syncplist.check(self.phone, self.PhonePath(target), target)

    def DoMakeLink(self, body):
        kind = body.U64()
        target = body.Text()
        link = self.Resolve(body.Text(), follow=False)
        if kind == 1:
            os.link(self.Resolve(target), link)
        elif kind == 2:
            if not target:
                raise AfcError(E_INVALID_ARG)
            # A phone-absolute target points into the phone's folder.
            os.symlink(self.Resolve(target, follow=False) if target.startswith("/") else target, link)
        else:
            raise AfcError(E_INVALID_ARG)

    def DoSetModTime(self, body):
        mtime = body.U64()
        path = self.Resolve(body.Text())
        os.utime(path, ns=(mtime, mtime))

    OPS = {
        OP_GET_DEVINFO: DoDeviceInfo, OP_READ_DIR: DoReadDir, OP_GET_FILE_INFO: DoFileInfo,
        OP_FILE_OPEN: DoOpen, OP_FILE_READ: DoRead, OP_FILE_WRITE: DoWrite, OP_FILE_SEEK: DoSeek,
        OP_FILE_TELL: DoTell, OP_FILE_CLOSE: DoClose, OP_FILE_SET_SIZE: DoSetSize, OP_FILE_LOCK: DoLock,
        OP_TRUNCATE: DoTruncate, OP_REMOVE_PATH: DoRemove, OP_REMOVE_PATH_AND_CONTENTS: DoRemoveAll,
        OP_MAKE_DIR: DoMakeDir, OP_RENAME_PATH: DoRename, OP_MAKE_LINK: DoMakeLink,
        OP_SET_FILE_MOD_TIME: DoSetModTime,
    }


services.register("com.apple.afc", lambda phone, sock: AfcConnection(phone, sock).Run())
services.register("com.apple.afc2", lambda phone, sock: AfcConnection(phone, sock, where="com.apple.afc2").Run(),
                  available=lambda phone: bool(phone.flags.get("AFC2")))
