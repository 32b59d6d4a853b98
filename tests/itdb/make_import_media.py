"""Media files for the import tests, made with ffmpeg (and zipfile and plistlib for the books).

make(folder) writes every file of MEDIA into the folder (once: a folder that holds them all is kept).
"""
import os
import plistlib
import subprocess
import zipfile

SINE = ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=1"]


def _ffmpeg(*args):
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", *args], check=True, timeout=120)


def _meta(**tags):
    out = []
    for key, value in tags.items():
        out += ["-metadata", f"{key}={value}"]
    return out


def _video(path, width, height, *extra):
    _ffmpeg("-f", "lavfi", "-i", f"testsrc=size={width}x{height}:rate=5", *SINE, "-t", "1", "-c:v", "mpeg4",
            "-c:a", "aac", *extra, path)


def _marked(path, angle):
    """A white square in the stored frame's top left corner, turned by the display matrix (a stream copy)."""
    plain = path + ".plain.mp4"
    _ffmpeg("-f", "lavfi", "-i", "color=black:size=640x480:rate=5,drawbox=x=0:y=0:w=120:h=120:color=white:t=fill",
            "-t", "1", "-c:v", "mpeg4", "-q:v", "2", plain)
    _ffmpeg("-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=%d" % angle, path)
    os.remove(plain)


def _bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _book(path, metadata):
    with zipfile.ZipFile(path, "w") as book:
        book.writestr("mimetype", "application/epub+zip")
        book.writestr("OEBPS/content.opf", "<package/>")
        if metadata is not None:
            book.writestr("iTunesMetadata.plist", plistlib.dumps(metadata))


MEDIA = {
    # name: maker(path, folder)
    "cover.jpg": lambda p, d: _ffmpeg("-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", p),
    "My.Song.mp3": lambda p, d: _ffmpeg(*SINE, "-c:a", "libmp3lame", "-write_id3v2", "0", p),
    "tagged.mp3": lambda p, d: _ffmpeg(
        *SINE, "-i", os.path.join(d, "cover.jpg"), "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v", "copy",
        "-id3v2_version", "3", "-disposition:v", "attached_pic",
        *_meta(title="Tagged", artist="Ann", album="Blue", genre="Jazz", composer="Cy", album_artist="Band",
               date="2011"), p),
    "clip.MOV": lambda p, d: _video(p, 320, 240, *_meta(album="Shows", title="Clip")),
    "lecture.M4A": lambda p, d: _ffmpeg(*SINE, "-c:a", "aac", *_meta(title="Lecture", artist="Prof"), p),
    "cover.m4a": lambda p, d: _ffmpeg(
        *SINE, "-i", os.path.join(d, "cover.jpg"), "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "copy",
        "-disposition:v", "attached_pic", *_meta(title="With cover", artist="Ann"), p),
    "wide.mp4": lambda p, d: _video(p, 1920, 1080),
    "tall.mp4": lambda p, d: _video(p, 1080, 1920),
    "hd.mp4": lambda p, d: _video(p, 1280, 720),
    "tv.mp4": lambda p, d: _video(p, 640, 480),
    # Turned by the container's display matrix, which only a stream copy writes.
    "rotated.mp4": lambda p, d: _ffmpeg("-i", os.path.join(d, "tv.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90", p),
    "rotated270.mp4": lambda p, d: _ffmpeg("-i", os.path.join(d, "tv.mp4"), "-c", "copy", "-metadata:s:v:0",
                                           "rotate=270", p),
    "marked90.mp4": lambda p, d: _marked(p, 90),
    "marked180.mp4": lambda p, d: _marked(p, 180),
    "marked270.mp4": lambda p, d: _marked(p, 270),
    "ring.m4r": lambda p, d: _ffmpeg(*SINE, "-c:a", "aac", "-f", "ipod", p),
    "book.epub": lambda p, d: _book(p, {"artistName": "Writer", "itemName": "The Book", "genre": 7}),
    "plain.epub": lambda p, d: _book(p, None),
    "paper.pdf": lambda p, d: _bytes(p, b"%PDF-1.4\n%\xe2\xe3\n1 0 obj <<>> endobj\ntrailer <<>>\n%%EOF\n"),
    "noise.mp3": lambda p, d: _bytes(p, bytes(range(256)) * 20),
}


def make(folder):
    os.makedirs(folder, exist_ok=True)
    for name, maker in MEDIA.items():
        path = os.path.join(folder, name)
        if not os.path.exists(path):
            maker(path, folder)
    return folder
