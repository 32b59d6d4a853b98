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
