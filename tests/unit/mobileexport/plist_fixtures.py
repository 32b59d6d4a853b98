#!/usr/bin/env python3
"""Property-list fixtures written by plistlib, and a check of lists written by others.

make DIR          writes the fixtures into DIR
check FILE [wide] exits 0 when FILE (XML or binary) holds exactly the value of kinds.* (or of wide.bin)
"""
import datetime
import plistlib
import struct
import sys

BAD = b"\xc3\x28\xff\xfeBAD!"  # not UTF-8; same length as the marker it replaces

VALUE = {
    "text": "Gr\u00fc\u00dfe \U0001F4F1 <&>",
    "empty_text": "",
    "int": 42,
    "neg": -7,
    "above32": 2**31,
    "max64": 2**63 - 1,
    "min64": -(2**63),
    "real": 0.1,
    "tiny": -2.5e-300,
    "yes": True,
    "no": False,
    "data": bytes(range(256)),
    "empty_data": b"",
    "date2001": datetime.datetime(2001, 1, 1),
    "date1970": datetime.datetime(1970, 1, 1),
    "date2024": datetime.datetime(2024, 2, 29, 12, 34, 56),
    "schl\u00fcssel": "key not ASCII",
    "empty_array": [],
    "empty_dict": {},
    "array": [1, "two", [3.5, False], {"k": "v"}],
    "nested": {"level1": {"level2": [{"deep": b"\x00\x01"}]}},
}

# Long text and containers (lengths as integer objects), more than 255 objects (two-byte references),
# more than 64 KiB (four-byte offsets), integers at every width boundary, dates before 2001.
WIDE = {
    "long ascii key beyond fifteen": "x" * 40,
    "long text \u00e9\U0001F600": "\u00fc" * 20 + "\U0001F4F1" * 20,
    "widths": [0, 255, 256, 65535, 65536, 2**32 - 1, 2**32, -1, -256, -(2**31), 2**62],
    "many": [{"n": i, "s": f"item {i}"} for i in range(200)],
    "long array": list(range(1000, 1020)),
    "big data": bytes(range(256)) * 300,
    "dates": [datetime.datetime(1969, 7, 20, 20, 17, 40, 500000), datetime.datetime(1900, 1, 1),
              datetime.datetime(2000, 12, 31, 23, 59, 59)],
    "reals": [-0.0, 1e308, 5e-324, 3.25],
}

UTF8_VALUE = {"good": "ok", "bad": "BADUTF8!", "BADUTF8!": "bad key", "list": ["a", "BADUTF8!", "c"]}


def make(folder):
    def put(name, data):
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)

    xml = plistlib.dumps(VALUE, fmt=plistlib.FMT_XML)
    binary = plistlib.dumps(VALUE, fmt=plistlib.FMT_BINARY)
    put("kinds.xml", xml)
    put("kinds.bin", binary)
    put("wide.bin", plistlib.dumps(WIDE, fmt=plistlib.FMT_BINARY))
    put("badutf8.xml", plistlib.dumps(UTF8_VALUE, fmt=plistlib.FMT_XML).replace(b"BADUTF8!", BAD))
    put("badutf8.bin", plistlib.dumps(UTF8_VALUE, fmt=plistlib.FMT_BINARY).replace(b"BADUTF8!", BAD))

    # Broken input: every one of these must be refused.
    put("truncated.xml", xml[: len(xml) // 2])
    put("truncated.bin", binary[: len(binary) // 2])
    put("no_trailer.bin", binary[:-32])
    trailer = bytearray(binary[-32:])
    offset_size, ref_size, count, top, table = struct.unpack(">6xBBQQQ", trailer)
    for name, fields in {
        "top_out_of_range.bin": (offset_size, ref_size, count, count + 5, table),
        "table_out_of_range.bin": (offset_size, ref_size, count, top, len(binary) * 2),
        "zero_offset_size.bin": (0, ref_size, count, top, table),
        "zero_ref_size.bin": (offset_size, 0, count, top, table),
        "huge_count.bin": (offset_size, ref_size, 2**62, top, table),
    }.items():
        put(name, binary[:-32] + struct.pack(">6xBBQQQ", *fields))
    assert ref_size == 1 and binary[8:11] == bytes([0xDF, 0x10, len(VALUE)])
    body = bytearray(binary)
    body[11 + len(VALUE)] = top  # the root dictionary's first value is the root itself (ref size 1)
    put("cycle.bin", bytes(body))
    put("nul_in_string.bin", plistlib.dumps({"a": "x\x00y"}, fmt=plistlib.FMT_BINARY))
    put("mismatched.xml", b'<?xml version="1.0"?><plist version="1.0"><dict><key>a</key><string>b</array></dict></plist>')
    put("garbage.plist", b"\x00\x01\x02 not a property list")
    put("empty.plist", b"")


def check(path, expected):
    with open(path, "rb") as f:
        read = plistlib.load(f)
    if read != expected:
        for key in sorted(set(read) | set(expected)):
            if read.get(key) != expected.get(key):
                print(f"{key}: wrote {read.get(key)!r}, expected {expected.get(key)!r}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in ("make", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "make":
        sys.exit(make(sys.argv[2]))
    sys.exit(check(sys.argv[2], WIDE if sys.argv[3:] == ["wide"] else VALUE))
