"""mediadb objects, path and kind against hand-made data objects."""
import os
import re
import tempfile
import unittest

from mediadb_run import run

# Consecutive data objects, written by hand: a title, a text with a tail, a raw type 52, a position of type
# 102 with its tail, an odd-length text and an unpaired surrogate.
OBJECTS = [
    ("6d686f64 18000000 2e000000 01000000 00000000 00000000 01000000 06000000 00000000 00000000 610062006300",
     {"type": 1, "class": "string", "text": "abc", "total": 46}),
    ("6d686f64 18000000 30000000 04000000 07000000 09000000 01000000 04000000 05000000 06000000 5a006f00 deadbeef",
     {"type": 4, "class": "string", "text": "Zo", "tail": 4}),
    ("6d686f64 18000000 1e000000 34000000 00000000 00000000 010203040506",
     {"type": 52, "class": "raw", "raw": 6}),
    ("6d686f64 18000000 24000000 66000000 00000000 00000000 07000000 0102030405060708",
     {"type": 102, "class": "order", "order": 7, "tail": 8}),
    ("6d686f64 18000000 2d000000 01000000 00000000 00000000 01000000 05000000 00000000 00000000 6100620063",
     {"type": 1, "class": "string", "text": "ab", "length": 5}),
    ("6d686f64 18000000 2c000000 01000000 00000000 00000000 01000000 04000000 00000000 00000000 610000d8",
     {"type": 1, "class": "string", "text": "a\ufffd"}),
]


class ObjectsTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_lists_each_object_and_writes_them_back_identical(self):
        data = b"".join(bytes.fromhex(hexed) for hexed, _ in OBJECTS)
        with open(self.path("in.bin"), "wb") as f:
            f.write(data)
        _, lines = run("objects", self.path("in.bin"), self.path("out.bin"))
        self.assertEqual(len(OBJECTS), len(lines))
        for (_, expected), line in zip(OBJECTS, lines):
            self.assertEqual(expected, {key: line[key] for key in expected}, line)
        with open(self.path("out.bin"), "rb") as f:
            self.assertEqual(data, f.read())

    def test_malformed_object_fails_with_its_offset(self):
        good = bytes.fromhex(OBJECTS[0][0].replace(" ", ""))
        bad = bytearray(good)
        bad[8:12] = (1000).to_bytes(4, "little")  # total beyond the file
        with open(self.path("in.bin"), "wb") as f:
            f.write(good + bad)
        code, lines = run("objects", self.path("in.bin"), check=False)
        self.assertEqual(1, code)
        self.assertEqual("malformed data object at offset 46", lines[-1]["error"])


class NamesTest(unittest.TestCase):
    def test_paths_by_type(self):
        rows = [(0x10000, "epub", r":Books:[0-9A-F]{4}\.epub"),
                (0x4000, "m4r", r":iTunes_Control:Ringtones:[0-9A-F]{4}\.m4r"),
                (8, "MP3", r":iTunes_Control:Music:F\d\d:[0-9A-F]{4}\.MP3"),
                (0x800, "", r":iTunes_Control:Music:F\d\d:[0-9A-F]{4}\.")]
        for media_type, extension, pattern in rows:
            _, lines = run("path", hex(media_type), extension)
            self.assertRegex(lines[0]["path"], "^" + pattern + "$")

    def test_kinds_by_type(self):
        rows = [(8, 1, "MPEG Audio", 8), (0x20, 0x200002, "MPEG Audio", 0x1000), (0x800, 2, "MPEG Video", 0x800),
                (0x4000, 0x4000, "Ringtone", 0x4000), (0x800000, 0x800000, "PDF", 0x800000),
                (0x40, 1, "MPEG Audio", 8)]
        for media_type, kind, text, back in rows:
            _, lines = run("kind", media_type)
            self.assertEqual({"kind": kind, "format": text, "type": back}, lines[0])

    def test_bad_words_print_the_usage(self):
        code, _ = run("kind", "music", check=False)
        self.assertEqual(2, code)


if __name__ == "__main__":
    unittest.main()
