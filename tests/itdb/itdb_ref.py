"""Reference reader and writer of the phone's iTunes database (stdlib only), written from its record tables.

It shares no code with the C++ library and serves as the tests' oracle and the benchmark's peer. Records keep
their header bytes as read; writing recomputes total sizes and counts, so an unchanged tree writes back the
same bytes (except a stored AddTime of 0, written as ModifyTime, and HasArtwork beside an artwork id, written
as 1). Every size is checked against its enclosing record; a malformed file raises ValueError.
"""
import struct
import zlib

_U32 = struct.Struct("<I")
_I32 = struct.Struct("<i")

STRING_TYPES = {1, 2, 3, 4, 5, 6, 8, 12, 14, 22, 23, 200, 201, 202, 203, 204, 300}
ORDER_TYPES = {100, 102}
TRACK_TEXTS = {1: "Title", 2: "Location", 3: "Album", 4: "Artist", 5: "Genre", 6: "Format", 8: "Comment",
               12: "Composer", 14: "Description", 22: "AlbumArtist"}

# (name, offset, struct format) of the track header fields.
TRACK_FIELDS = [
    ("TrackID", 16, "i"), ("Visible", 20, "i"), ("FileType", 24, "i"), ("Type1", 28, "B"), ("Type2", 29, "B"),
    ("Compilation", 30, "B"), ("Rating", 31, "B"), ("ModifyTime", 32, "I"), ("Size", 36, "i"),
    ("Duration", 40, "i"), ("TrackNumber", 44, "i"), ("TrackCount", 48, "i"), ("Year", 52, "i"),
    ("BitRate", 56, "i"), ("SampleRate", 60, "i"), ("Volume", 64, "i"), ("StartTime", 68, "i"),
    ("StopTime", 72, "i"), ("SoundCheck", 76, "i"), ("PlayCount", 80, "i"), ("PlayCount2", 84, "i"),
    ("LastPlayTime", 88, "I"), ("DiscNumber", 92, "i"), ("DiscCount", 96, "i"), ("DRMUserID", 100, "i"),
    ("AddTime", 104, "I"), ("BookmarkTime", 108, "i"), ("SyncID", 112, "q"), ("Ticked", 120, "B"),
    ("AppRating", 121, "B"), ("BPM", 122, "h"), ("ArtworkCount", 124, "h"), ("HasArtwork", 164, "B"),
    ("Flag165", 165, "B"), ("Flag166", 166, "B"), ("Flag167", 167, "B"), ("ItemPID", 168, "q"),
    ("LyricsFlag", 176, "B"), ("MovieFlag", 177, "B"), ("MediaKind", 208, "i"), ("Flag256", 256, "h"),
]
TRACK_HEADER = 258
ARTWORK_AT = 352
ARTWORK_HEADER = 356  # the artwork id is read only when its four bytes lie in the header


def _struct_of(fields):
    """One struct that reads the fields at their offsets from the record's start."""
    fmt, end = "<", 0
    for _, offset, code in fields:
        if offset > end:
            fmt += "%dx" % (offset - end)
        fmt += code
        end = offset + struct.calcsize(code)
    return struct.Struct(fmt)


_TRACK_STRUCT = _struct_of(TRACK_FIELDS)
_TRACK_NAMES = [name for name, _, _ in TRACK_FIELDS]

KIND_TO_TYPE = {1: 8, 2: 0x800, 4: 4, 6: 0x100, 8: 2, 0x20: 0x400, 0x40: 0x200, 0x400: 0x2000, 0x4000: 0x4000,
                0x200002: 0x1000, 0x400000: 0x10000, 0x800000: 0x800000}


class Malformed(ValueError):
    pass


def _need(condition, what):
    if not condition:
        raise Malformed(what)


class Mhod:
    """A data object: its header bytes (tag to header end), type, and value by class."""
    __slots__ = ("head", "type", "kind", "text", "units", "value_head", "order", "tail")

    def size(self):
        if self.kind == "string":
            return len(self.head) + 16 + len(self.units) + len(self.tail)
        if self.kind == "order":
            return len(self.head) + 4 + len(self.tail)
        return len(self.head) + len(self.tail)

    def write(self, out):
        out.append(self.head[:8] + _U32.pack(self.size()) + self.head[12:])
        if self.kind == "string":
            out.append(self.value_head[:4] + _U32.pack(len(self.units)) + self.value_head[8:])
            out.append(self.units)
        elif self.kind == "order":
            out.append(_I32.pack(self.order))
        out.append(self.tail)


def new_text(mhod_type, text):
    """A new text object of the type."""
    m = Mhod()
    m.head = b"mhod" + struct.pack("<5i", 24, 0, mhod_type, 0, 0)
    m.type, m.kind, m.text = mhod_type, "string", text
    m.units = text.encode("utf-16-le", "surrogatepass")
    m.value_head = struct.pack("<4i", 1, 0, 0, 0)
    m.order, m.tail = 0, b""
    return m


def _read_mhod(data, at, end):
    _need(data[at:at + 4] == b"mhod", "data object tag at %d" % at)
    head, total, mhod_type = struct.unpack_from("<iii", data, at + 4)
    _need(24 <= head <= total and at + total <= end, "data object sizes at %d" % at)
    m = Mhod()
    m.head, m.type = data[at:at + head], mhod_type
    value = at + head
    stop = at + total
    if mhod_type in STRING_TYPES:
        _need(total - head >= 16, "text object at %d" % at)
        length = _I32.unpack_from(data, value + 4)[0]
        _need(0 <= length <= total - head - 16, "text length at %d" % at)
        m.kind = "string"
        m.value_head = data[value:value + 16]
        m.units = data[value + 16:value + 16 + length]
        m.text = m.units[:length // 2 * 2].decode("utf-16-le", "replace")
        m.tail = data[value + 16 + length:stop]
    elif mhod_type in ORDER_TYPES:
        _need(total - head >= 4, "position object at %d" % at)
        m.kind = "order"
        m.order = _I32.unpack_from(data, value)[0]
        m.tail = data[value + 4:stop]
    else:
        m.kind = "raw"
        m.tail = data[value:stop]
    return m, stop


def _read_mhods(data, at, end, count):
    _need(0 <= count and count * 24 <= end - at, "data object count at %d" % at)
    mhods = []
    for _ in range(count):
        m, at = _read_mhod(data, at, end)
        mhods.append(m)
    return mhods, at


def _head(data, at, end, tag, required):
    _need(data[at:at + 4] == tag, "%s tag at %d" % (tag.decode(), at))
    head = _I32.unpack_from(data, at + 4)[0] if at + 8 <= end else -1
    _need(required <= head <= end - at, "%s header at %d" % (tag.decode(), at))
    return head


def _total(data, at, end, head):
    total = _I32.unpack_from(data, at + 8)[0]
    _need(head <= total <= end - at, "total size at %d" % at)
    return at + total


class Item:
    """A record with data objects (a track, an album, an artist, a playlist entry, a playlist)."""
    __slots__ = ("tag", "header", "mhods", "entries", "fields")

    def size(self):
        return len(self.header) + sum(m.size() for m in self.mhods) + sum(e.size() for e in self.entries)

    def write(self, out):
        header = bytearray(self.header)
        struct.pack_into("<ii", header, 8, self.size(), len(self.mhods))
        if self.tag == b"mhit":
            if _U32.unpack_from(header, 104)[0] == 0:
                header[104:108] = header[32:36]
            if len(header) >= ARTWORK_HEADER and _U32.unpack_from(header, ARTWORK_AT)[0] > 0:
                header[164] = 1
        elif self.tag == b"mhyp":
            struct.pack_into("<i", header, 16, len(self.entries))
        out.append(bytes(header))
        for m in self.mhods:
            m.write(out)
        for e in self.entries:
            e.write(out)


def _read_item(data, at, end, tag, required):
    head = _head(data, at, end, tag, required)
    stop = _total(data, at, end, head)
    item = Item()
    item.tag, item.header, item.entries = tag, data[at:at + head], []
    item.mhods, at = _read_mhods(data, at + head, stop, _I32.unpack_from(data, at + 12)[0])
    return item, at, stop


def _read_playlist(data, at, end):
    head = _head(data, at, end, b"mhyp", 48)
    stop = _total(data, at, end, head)
    item = Item()
    item.tag, item.header = b"mhyp", data[at:at + head]
    mhod_count, entry_count = struct.unpack_from("<ii", data, at + 12)
    item.mhods, pos = _read_mhods(data, at + head, stop, mhod_count)
    _need(0 <= entry_count and entry_count * 36 <= stop - pos, "entry count at %d" % at)
    item.entries = []
    for _ in range(entry_count):
        entry, pos, _ = _read_item(data, pos, stop, b"mhip", 36)
        item.entries.append(entry)
    return item, pos


class List:
    """A list record (mhlt, mhlp, mhla, mhli): its header and records."""
    __slots__ = ("header", "items")

    def size(self):
        return len(self.header) + sum(i.size() for i in self.items)

    def write(self, out):
        out.append(self.header[:8] + _U32.pack(len(self.items)) + self.header[12:])
        for item in self.items:
            item.write(out)


LIST_TAGS = {1: b"mhlt", 2: b"mhlp", 3: b"mhlp", 4: b"mhla", 8: b"mhli"}
ITEM_TAGS = {b"mhlt": (b"mhit", TRACK_HEADER), b"mhla": (b"mhia", 40), b"mhli": (b"mhii", 40)}


def _read_list(data, at, end, tag):
    head = _head(data, at, end, tag, 12)
    count = _I32.unpack_from(data, at + 8)[0]
    lst = List()
    lst.header, lst.items = data[at:at + head], []
    pos = at + head
    if tag == b"mhlp":
        _need(0 <= count and count * 48 <= end - pos, "playlist count at %d" % at)
        for _ in range(count):
            item, pos = _read_playlist(data, pos, end)
            lst.items.append(item)
    else:
        item_tag, required = ITEM_TAGS[tag]
        _need(0 <= count and count * required <= end - pos, "record count at %d" % at)
        for _ in range(count):
            item, pos, _ = _read_item(data, pos, end, item_tag, required)
            lst.items.append(item)
    return lst, pos


class DataSet:
    """A data set (mhsd): its header, its type and its body (a List, or raw bytes)."""
    __slots__ = ("header", "type", "body")

    def size(self):
        return len(self.header) + (self.body.size() if isinstance(self.body, List) else len(self.body))

    def write(self, out):
        out.append(self.header[:8] + _U32.pack(self.size()) + self.header[12:])
        if isinstance(self.body, List):
            self.body.write(out)
        else:
            out.append(self.body)


def _read_set(data, at, end):
    head = _head(data, at, end, b"mhsd", 16)
    stop = _total(data, at, end, head)
    s = DataSet()
    s.header, s.type = data[at:at + head], _I32.unpack_from(data, at + 12)[0]
    if s.type in LIST_TAGS:
        s.body, _ = _read_list(data, at + head, stop, LIST_TAGS[s.type])
    else:
        s.body = data[at + head:stop]
    return s, stop


def parse_body(data, count=None):
    """The data sets of a body: count of them, or up to the end of the data."""
    sets, at = [], 0
    while (at < len(data)) if count is None else (len(sets) < count):
        s, at = _read_set(data, at, len(data))
        sets.append(s)
    return sets


def write_body(sets):
    out = []
    for s in sets:
        s.write(out)
    return b"".join(out)


# Whole files: the root header stored plain, the body deflated when the header holds 169 bytes or more.
ROOT_HEADER = 50
COMPRESSED_HEADER = 169


class Database:
    __slots__ = ("header", "sets")


def parse_file(data):
    _need(data[:4] == b"mhbd", "root tag")
    head, total = struct.unpack_from("<ii", data, 4)
    _need(ROOT_HEADER <= head < total <= len(data), "root sizes")
    count = _I32.unpack_from(data, 20)[0]
    stored = data[head:total]
    try:
        body = zlib.decompress(stored)
    except zlib.error:
        body = stored
    db = Database()
    db.header, db.sets = data[:head], parse_body(body, count)
    return db


def write_file(db, level=1):
    body = write_body(db.sets)
    if len(db.header) >= COMPRESSED_HEADER:
        body = zlib.compress(body, level)
    header = bytearray(db.header)
    struct.pack_into("<i", header, 8, len(header) + len(body))
    struct.pack_into("<i", header, 20, len(db.sets))
    return bytes(header) + body


# The tree as a table of plain values.
def _texts(mhods, names):
    out = {}
    for m in mhods:
        if m.kind == "string" and m.type in names:
            out[names[m.type]] = m.text.split("\0", 1)[0]
    return out


def track_fields(item):
    header = item.header
    fields = dict(zip(_TRACK_NAMES, _TRACK_STRUCT.unpack_from(header, 0)))
    if fields["AddTime"] == 0:
        fields["AddTime"] = fields["ModifyTime"]
    fields["ArtworkID"] = _U32.unpack_from(header, ARTWORK_AT)[0] if len(header) >= ARTWORK_HEADER else 0
    if fields["ArtworkID"] > 0:
        fields["HasArtwork"] = 1
    fields["MediaType"] = KIND_TO_TYPE.get(fields["MediaKind"], 8)
    fields.update(_texts(item.mhods, TRACK_TEXTS))
    return fields


def playlist_fields(item):
    header = item.header
    fields = {"IsMaster": header[20], "CreateTime": _U32.unpack_from(header, 24)[0],
              "PlaylistPID": struct.unpack_from("<q", header, 28)[0],
              "StringMhodCount": struct.unpack_from("<h", header, 40)[0],
              "Hidden": header[76] if len(header) >= 77 else 0}
    fields.update(_texts(item.mhods, {1: "Name"}))
    fields["Entries"] = [[_I32.unpack_from(e.header, 24)[0],
                          e.mhods[0].order if e.mhods and e.mhods[0].kind == "order" else None]
                         for e in item.entries]
    return fields


def album_fields(item):
    album_id, pid = struct.unpack_from("<iq", item.header, 16)
    fields = {"AlbumID": album_id, "PID": pid}
    fields.update(_texts(item.mhods, {200: "Name", 201: "Artist"}))
    return fields


def artist_fields(item):
    artist_id, pid = struct.unpack_from("<iq", item.header, 16)
    fields = {"ArtistID": artist_id, "ArtistPID": pid}
    fields.update(_texts(item.mhods, {300: "Name"}))
    return fields


def table(sets):
    """Tracks, playlists (of every playlist set, with the set type), albums and artists of the data sets."""
    out = {"tracks": [], "playlists": [], "albums": [], "artists": [], "raw": []}
    for s in sets:
        if not isinstance(s.body, List):
            out["raw"].append({"type": s.type, "bytes": len(s.body)})
            continue
        for item in s.body.items:
            if s.type == 1:
                out["tracks"].append(track_fields(item))
            elif s.type in (2, 3):
                out["playlists"].append(dict(playlist_fields(item), Set=s.type))
            elif s.type == 4:
                out["albums"].append(album_fields(item))
            elif s.type == 8:
                out["artists"].append(artist_fields(item))
    return out
