"""The benchmark's peer: the reference reader and writer of the test suite, timed on the same files.

  peer.py make TRACKS OUT      writes a body of that many tracks (about ten texts each), 50 playlists and a
                               tenth as many albums and artists
  peer.py body BODY OUT        times reading the body and writing it back; prints {"read": s, "write": s}
  peer.py wrap BODY OUT        writes a whole database file: a 244-byte root header and the body deflated
  peer.py file DB OUT          times reading the database file (inflating it) and saving it deflated again
"""
import json
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "itdb"))
import itdb_ref  # noqa: E402

ROUNDS = 2


def _header(tag, size, fields):
    header = bytearray(size)
    header[0:4] = tag
    struct.pack_into("<i", header, 4, size)
    for offset, fmt, value in fields:
        struct.pack_into("<" + fmt, header, offset, value)
    return bytes(header)


def _item(tag, header, mhods, entries=()):
    item = itdb_ref.Item()
    item.tag, item.header, item.mhods, item.entries = tag, header, list(mhods), list(entries)
    return item


def _list(tag, items):
    lst = itdb_ref.List()
    lst.header, lst.items = _header(tag, 92, []), items
    return lst


def _set(set_type, body):
    s = itdb_ref.DataSet()
    s.header, s.type, s.body = _header(b"mhsd", 96, [(12, "i", set_type)]), set_type, body
    return s


def _entry(track_id, order):
    m = itdb_ref.Mhod()
    m.head = b"mhod" + struct.pack("<5i", 24, 0, 100, 0, 0)
    m.type, m.kind, m.order, m.tail = 100, "order", order, bytes(16)
    return _item(b"mhip", _header(b"mhip", 76, [(24, "i", track_id)]), [m])


def make(tracks, path):
    albums = max(1, tracks // 10)
    track_items = []
    for n in range(tracks):
        texts = [(1, "Track title number %d" % n), (2, ":iTunes_Control:Music:F%02d:%04X.m4a" % (n % 100, n % 65536)),
                 (3, "Album %d" % (n % albums)), (4, "Artist %d" % (n % albums)), (5, "Genre %d" % (n % 20)),
                 (6, "MPEG Audio"), (8, "Comment on track %d" % n), (12, "Composer %d" % (n % 300)),
                 (14, "Description of track %d" % n), (22, "Album artist %d" % (n % albums))]
        header = _header(b"mhit", 584, [(16, "i", 2011 + n), (20, "i", 1), (29, "B", 1), (32, "I", 3600000000 + n),
                                        (36, "i", 4000000 + n), (40, "i", 200000 + n), (104, "I", 3600000000),
                                        (112, "q", 0x1000000 + n), (168, "q", 0x2000000 + n), (208, "i", 1),
                                        (256, "h", 1)])
        track_items.append(_item(b"mhit", header, [itdb_ref.new_text(t, s) for t, s in texts]))
    playlists, order = [], 1
    for p in range(50):
        members = range(tracks) if p == 0 else range(p * 7, tracks, 50)
        entries = []
        for n in members:
            order += 1
            entries.append(_entry(2011 + n, order))
        header = _header(b"mhyp", 140, [(20, "B", 1 if p == 0 else 0), (28, "q", 0x3000000 + p), (40, "h", 1)])
        playlists.append(_item(b"mhyp", header, [itdb_ref.new_text(1, "Playlist %d" % p)], entries))
    album_items = [_item(b"mhia", _header(b"mhia", 88, [(16, "i", 60000 + n), (20, "q", 0x4000000 + n)]),
                         [itdb_ref.new_text(200, "Album %d" % n), itdb_ref.new_text(201, "Artist %d" % n)])
                   for n in range(albums)]
    artist_items = [_item(b"mhii", _header(b"mhii", 80, [(16, "i", 70000 + n), (20, "q", 0x5000000 + n)]),
                          [itdb_ref.new_text(300, "Artist %d" % n)])
                    for n in range(albums)]
    sets = [_set(1, _list(b"mhlt", track_items)), _set(2, _list(b"mhlp", playlists)),
            _set(4, _list(b"mhla", album_items)), _set(8, _list(b"mhli", artist_items))]
    with open(path, "wb") as f:
        f.write(itdb_ref.write_body(sets))


def wrap(path, out):
    header = bytearray(244)
    header[0:4] = b"mhbd"
    struct.pack_into("<ii", header, 4, 244, 244)
    struct.pack_into("<i", header, 12, 1)
    database = itdb_ref.Database()
    database.header = bytes(header)
    with open(path, "rb") as f:
        database.sets = itdb_ref.parse_body(f.read())
    with open(out, "wb") as f:
        f.write(itdb_ref.write_file(database))


def timed(read, write, path, out):
    best_read = best_write = float("inf")
    for _ in range(ROUNDS):
        start = time.perf_counter()
        with open(path, "rb") as f:
            tree = read(f.read())
        best_read = min(best_read, time.perf_counter() - start)
        start = time.perf_counter()
        with open(out, "wb") as f:
            f.write(write(tree))
        best_write = min(best_write, time.perf_counter() - start)
        del tree
    print(json.dumps({"read": best_read, "write": best_write}))


def body(path, out):
    timed(itdb_ref.parse_body, itdb_ref.write_body, path, out)


def database_file(path, out):
    timed(itdb_ref.parse_file, itdb_ref.write_file, path, out)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(int(sys.argv[2]), sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "body":
        body(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "wrap":
        wrap(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "file":
        database_file(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
