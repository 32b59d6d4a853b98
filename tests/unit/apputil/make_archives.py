#!/usr/bin/env python3
"""Writes the archive fixtures of the application-utility tests into the folder given as argument."""
import gzip
import os
import stat
import sys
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


if __name__ == "__main__":
    main(sys.argv[1])
