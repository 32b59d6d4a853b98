"""Phone media files for the streaming tests: large sparse files with marked spots, HEIC pictures made by heif-enc
from a drawn picture, and JPEGs with a JFIF header (also under a ".heic" name)."""
import hashlib
import os
import subprocess
import tempfile

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
MARK = 4096  # bytes of each marked spot


def mark(offset):
    """The bytes a sparse file holds at a marked offset: distinct for every offset."""
    seed = hashlib.sha256(str(offset).encode()).digest()
    return (seed * (MARK // len(seed) + 1))[:MARK]


def sparse(path, size, marks=()):
    """A file of the size that is zeros except the marks (offset -> mark(offset)), which take no other disk space."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.truncate(size)
        for offset in marks:
            f.seek(offset)
            f.write(mark(offset)[:max(0, min(MARK, size - offset))])


def expected(size, marks, start, length):
    """The bytes of a sparse file from start."""
    data = bytearray(max(0, min(length, size - start)))
    for offset in marks:
        piece = mark(offset)[:max(0, min(MARK, size - offset))]
        for i in range(len(piece)):
            at = offset + i - start
            if 0 <= at < len(data):
                data[at] = piece[i]
    return bytes(data)


def pattern(size, seed=7):
    """Bytes that differ from offset to offset (a 1 MiB cycle), fast to make in any size."""
    block = bytes((i * 131 + seed + (i >> 8)) & 0xFF for i in range(1 << 20))
    return (block * (size // len(block) + 1))[:size]


def drawn_png(path, width, height):
    """A test picture of the size drawn by ffmpeg."""
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc2=size=%dx%d" % (width, height), "-frames:v", "1", path],
                   check=True)


def heic(width, height, quality=90):
    """The bytes of a HEIC picture of the size, made by heif-enc."""
    with tempfile.TemporaryDirectory() as tmp:
        png, out = os.path.join(tmp, "p.png"), os.path.join(tmp, "p.heic")
        drawn_png(png, width, height)
        subprocess.run(["heif-enc", "-q", str(quality), png, "-o", out], check=True, capture_output=True)
        with open(out, "rb") as f:
            return f.read()


def jfif(width, height):
    """The bytes of a JPEG with a JFIF header (bytes 6 to 9 "JFIF")."""
    with tempfile.TemporaryDirectory() as tmp:
        png, out = os.path.join(tmp, "p.png"), os.path.join(tmp, "p.jpg")
        drawn_png(png, width, height)
        subprocess.run(FFMPEG + ["-i", png, "-pix_fmt", "yuvj420p", out], check=True)
        with open(out, "rb") as f:
            data = f.read()
    assert data[6:10] == b"JFIF", data[:12]
    return data
