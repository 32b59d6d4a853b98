#!/usr/bin/env python3
"""Writes the archive fixtures of the application-utility tests into the folder given as argument."""
import gzip
import io
import os
import stat
import sys
import tarfile
import zipfile


def link_entry(z, name, target):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(info, target)


def main(out):
    with zipfile.ZipFile(os.path.join(out, "plain.zip"), "w") as z:
        z.writestr("top.txt", "top")
        z.writestr("dir/inner/deep.txt", "deep")
        z.writestr("with blank.txt", "blank")
    with zipfile.ZipFile(os.path.join(out, "dotdot.zip"), "w") as z:
        z.writestr("ok.txt", "ok")
        z.writestr("../escape.txt", "bad")
    with zipfile.ZipFile(os.path.join(out, "absolute.zip"), "w") as z:
        z.writestr("/abs/x.txt", "bad")
    with zipfile.ZipFile(os.path.join(out, "link.zip"), "w") as z:
        link_entry(z, "secret", "/etc/passwd")
    with zipfile.ZipFile(os.path.join(out, "link-dir.zip"), "w") as z:
        link_entry(z, "d", "../../outside")
        z.writestr("d/through.txt", "bad")
    with gzip.open(os.path.join(out, "one.txt.gz"), "wb") as g:
        g.write(b"gzipped content")
    with open(os.path.join(out, "-dash.zip"), "wb") as f:
        with zipfile.ZipFile(f, "w") as z:
            z.writestr("d.txt", "dash")
    with tarfile.open(os.path.join(out, "hardlink.tar"), "w") as t:
        tar_entry(t, "ok.txt", tarfile.REGTYPE, b"ok")
        tar_entry(t, "copy", tarfile.LNKTYPE, linkname="/etc/passwd")
    with tarfile.open(os.path.join(out, "fifo.tar"), "w") as t:
        tar_entry(t, "pipe", tarfile.FIFOTYPE)
    with open(os.path.join(out, "notes.txt"), "w") as f:
        f.write("not an archive\n")
    open(os.path.join(out, "empty.zip"), "wb").close()
    with tarfile.open(os.path.join(out, "pack.tar.gz"), "w:gz") as t:
        tar_entry(t, "a.txt", tarfile.REGTYPE, b"in the tar")


def tar_entry(t, name, kind, data=b"", linkname=""):
    info = tarfile.TarInfo(name)
    info.type = kind
    info.linkname = linkname
    info.size = len(data)
    t.addfile(info, io.BytesIO(data) if data else None)


def cpio_entry(name, mode=0o100644, data=b""):
    """One entry of a cpio archive in the "newc" form."""
    encoded = name.encode() + b"\0"
    head = "070701" + "".join("%08X" % v for v in (0, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(encoded), 0))
    pad = b"\0" * ((4 - (110 + len(encoded)) % 4) % 4)
    return head.encode() + encoded + pad + data + b"\0" * ((4 - len(data) % 4) % 4)


def many(count, path):
    """A cpio archive of count empty files named e0, e1, ..."""
    with open(path, "wb") as f:
        f.write(b"".join(cpio_entry("e%d" % i) for i in range(count)))
        f.write(cpio_entry("TRAILER!!!", mode=0))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[2] == "--many":
        many(int(sys.argv[3]), sys.argv[4])
    else:
        main(sys.argv[1])
