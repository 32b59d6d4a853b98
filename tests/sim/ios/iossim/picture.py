"""Small real PNG pictures for the screenshot and icon services."""
import struct
import zlib


def png(width, height, rgb=(40, 120, 200)):
    """An RGB PNG of the given size: a vertical gradient from the colour to black."""
    rows = []
    for y in range(height):
        shade = 1.0 - y / max(1, height)
        pixel = bytes(int(c * shade) for c in rgb)
        rows.append(b"\0" + pixel * width)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 6))
            + chunk(b"IEND", b""))


def pixels(width, height):
    """RGB bytes of a pattern that differs from pixel to pixel."""
    return bytes(v for y in range(height) for x in range(width)
                 for v in ((x * 40 + 10) % 256, (y * 50 + 20) % 256, ((x + y) * 30) % 256))


def tiff(width, height, rgb):
    """A baseline little-endian TIFF of the RGB bytes in one uncompressed strip, as older phones send."""
    strip = 8
    bits = strip + len(rgb) + (len(rgb) & 1)
    ifd = bits + 6
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, strip), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 1, len(rgb))]
    out = b"II*\0" + struct.pack("<I", ifd) + rgb + b"\0" * (len(rgb) & 1) + struct.pack("<HHH", 8, 8, 8)
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        field = struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + field
    return out + b"\0\0\0\0"
