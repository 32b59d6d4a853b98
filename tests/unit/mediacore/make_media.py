#!/usr/bin/env python3
"""Makes the media files of the media-core tests with ffmpeg (and raw ID3v2 frames ffmpeg cannot write).

Usage: make_media.py ROOT. The files go into ROOT/<digest of these scripts>/, made once and shared by every test
process; the folder's path is printed."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import id3v2_writer as id3

HERE = os.path.dirname(os.path.abspath(__file__))
SINE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True)


def meta(**tags):
    out = []
    for key, value in tags.items():
        out += ["-metadata", f"{key}={value}"]
    return out


def cut_before_index(src, dst):
    """Copies the MP4 up to its "moov" box."""
    data = open(src, "rb").read()
    pos = 0
    while pos + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        if kind == b"moov":
            break
        pos += size
    open(dst, "wb").write(data[:pos])


def make(out):
    p = lambda name: os.path.join(out, name)
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", p("cover.jpg"))
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=80x60", "-frames:v", "1", p("picture.png"))

    ffmpeg(*SINE, "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", "-write_id3v2", "0", "-id3v2_version", "0",
           p("noid3.mp3"))
    ffmpeg("-i", p("noid3.mp3"), "-i", p("cover.jpg"), "-map", "0", "-map", "1", "-c", "copy",
           "-id3v2_version", "3", "-disposition:v", "attached_pic",
           *meta(album="Alb", artist="Perf", Author="Auth", title="Tit", genre="Rock", date="2012-05-01",
                 composer="Comp", album_artist="AA"),
           p("cover.mp3"))
    ffmpeg("-i", p("noid3.mp3"), "-c", "copy", *meta(artist="Perf", title="Only performer", date="Spring 2012"),
           p("performer.mp3"))
    id3.write(p("noid3.mp3"), p("gbk.mp3"), [
        id3.text_frame("TALB", id3.LATIN1, "中文专辑".encode("gbk")),
        id3.text_frame("TPE1", id3.LATIN1, "Beyoncé"),
        id3.text_frame("TIT2", id3.UTF16, "标题"),
        id3.text_frame("TCON", id3.LATIN1, "流行".encode("gbk")),
        id3.text_frame("TCOM", id3.UTF16, "作曲"),
        id3.comm_frame(id3.LATIN1, "评论".encode("gbk")),
        id3.text_frame("TPE2", id3.LATIN1, "Beyoncé"),
    ])

    # Unicode tags whose every character lies below 256, and 8-bit tags of GBK bytes.
    accents = dict(artist="Künstlerin", album="España", title="Café")
    ffmpeg(*SINE, "-ac", "1", "-c:a", "aac", "-b:a", "64k", *meta(**accents), p("accents.m4a"))
    ffmpeg(*SINE, "-ac", "1", "-c:a", "flac", *meta(**accents), p("accents.flac"))
    ffmpeg(*SINE, "-ac", "1", "-c:a", "libvorbis", *meta(**accents), p("accents.ogg"))
    for name, encoding, version in (("utf16.mp3", id3.UTF16, 3), ("utf8.mp3", id3.UTF8, 4)):
        id3.write(p("noid3.mp3"), p(name), [
            id3.text_frame("TPE1", encoding, "Künstlerin"),
            id3.text_frame("TALB", encoding, "España"),
            id3.text_frame("TIT2", encoding, "Café"),
        ], version)
    # Editors write both: the 2.x frame in UTF-16 wins over the Latin-1 bytes of the 1.x tag.
    id3.write(p("noid3.mp3"), p("both.mp3"), [id3.text_frame("TPE1", id3.UTF16, "Künstlerin")],
              v1=id3.v1_tag(title="Café".encode("latin-1"), artist="Künstlerin".encode("latin-1")))
    # A described comment in UTF-16 ahead of the plain one in GBK bytes.
    id3.write(p("noid3.mp3"), p("comments.mp3"), [
        id3.comm_frame(id3.UTF16, "0000 1111", description="iTunNORM"),
        id3.comm_frame(id3.LATIN1, "评论".encode("gbk")),
    ])
    id3.write(p("noid3.mp3"), p("v1gbk.mp3"), [],
              v1=id3.v1_tag(title="标题".encode("gbk"), artist="歌手".encode("gbk"), album="中文专辑".encode("gbk")))

    ffmpeg(*SINE, "-ac", "1", "-c:a", "aac", "-b:a", "64k",
           *meta(title="M4A title", artist="M4A artist", album="M4A album", comment="M4A comment", date="2012"),
           p("plain.m4a"))
    ffmpeg("-i", p("plain.m4a"), "-i", p("cover.jpg"), "-map", "0", "-map", "1", "-c", "copy",
           "-disposition:v", "attached_pic", p("cover.m4a"))

    ffmpeg("-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-f", "lavfi", "-i", "sine=duration=1",
           "-t", "1", "-c:v", "mpeg4", "-c:a", "aac", "-ar", "48000", p("video.mp4"))
    ffmpeg("-i", p("video.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", p("rotated.mp4"))
    cut_before_index(p("video.mp4"), p("cut.mp4"))
    with open(p("text.txt"), "w") as f:
        f.write("not a media file\n")


def main(root):
    digest = hashlib.sha1()
    for name in ("make_media.py", "id3v2_writer.py"):
        digest.update(open(os.path.join(HERE, name), "rb").read())
    final = os.path.join(root, digest.hexdigest()[:12])
    if not os.path.isdir(final):
        os.makedirs(root, exist_ok=True)
        work = tempfile.mkdtemp(dir=root, prefix=".making-")
        try:
            make(work)
            os.rename(work, final)
        except OSError:
            if not os.path.isdir(final):
                raise
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print(final)


if __name__ == "__main__":
    main(sys.argv[1])
