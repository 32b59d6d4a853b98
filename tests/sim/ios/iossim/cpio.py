"""cpio archives in the "newc" form, as the phone's file relay packs its sources (then compressed with gzip)."""
import gzip
import os
import stat

TRAILER = "TRAILER!!!"


def _entry(name, mode, data, ino):
    encoded = name.encode() + b"\0"
    fields = [ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0]
    header = b"070701" + b"".join(b"%08X" % f for f in fields)
    pad_name = b"\0" * (-(len(header) + len(encoded)) % 4)
    return header + encoded + pad_name + data + b"\0" * (-len(data) % 4)


def archive(entries):
    """The bytes of a cpio archive of (name, bytes) entries in order; bytes None is a folder."""
    out = []
    for ino, (name, data) in enumerate(entries, 1):
        if data is None:
            out.append(_entry(name, stat.S_IFDIR | 0o755, b"", ino))
        else:
            out.append(_entry(name, stat.S_IFREG | 0o644, data, ino))
    out.append(_entry(TRAILER, 0, b"", 0))
    return b"".join(out)


def tree_entries(root, folders):
    """(name, bytes) entries of the folders below root that exist (relative paths), folders before their files."""
    entries = []
    for folder in folders:
        top = os.path.join(root, folder)
        if not os.path.isdir(top):
            continue
        for here, dirs, files in os.walk(top):
            dirs.sort()
            entries.append((os.path.relpath(here, root), None))
            for name in sorted(files):
                with open(os.path.join(here, name), "rb") as f:
                    entries.append((os.path.relpath(os.path.join(here, name), root), f.read()))
    return entries


def gzip_archive(entries):
    return gzip.compress(archive(entries))
