#!/usr/bin/env python3
"""HEIF test files and their oracles.

Files come from our own box writer (HEVC tiles from ffmpeg's libx265, cut with its untile filter)
and from heif-enc (PNGs that ffmpeg draws). Oracles: heif-convert's Y4M and PNG (as raw BGRA)
of each valid file, and ffmpeg's decode of each thumbnail item, rotated by its own irot.

    heif_fixtures.py OUTDIR [NAME ...]

writes OUTDIR/NAME.heic (and NAME.y4m, NAME.bgra, NAME.thumb.yuv, NAME.cuts where they apply)
for every named fixture, or for all. A stamp of this script's hash skips work already done.
"""
import functools
import hashlib
import json
import os
import struct
import subprocess
import sys
import tempfile

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
# Drawn pictures are toned down so that every decoded sample stays inside the RGB gamut: heif-convert
# passes through RGB even for its Y4M output, which is then exact only for such pictures.
GENTLE = ",format=yuv420p,lutyuv=y=48+val*0.6:u=128+(val-128)*0.4:v=128+(val-128)*0.4"
X265 = "keyint=1:min-keyint=1:info=0:log-level=error:repeat-headers=0"

# ---------------------------------------------------------------- HEVC from ffmpeg


def nal_units(stream):
    """The NAL units of an Annex B byte stream."""
    starts = []
    i = 0
    while True:
        j = stream.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        starts.append(j + 3)
        i = j + 3
    units = []
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        unit = stream[s:end]
        while unit.endswith(b"\x00") and k + 1 < len(starts):
            unit = unit[:-1]  # the leading zero of a 4-byte start code
        units.append(unit)
    return units


def nal_type(unit):
    return (unit[0] >> 1) & 0x3F


class Hevc:
    """Parameter sets and one list of VCL NAL units per coded picture."""

    def __init__(self, stream, chroma, depth):
        self.vps = self.sps = self.pps = None
        self.pictures = []
        self.chroma, self.depth = chroma, depth
        for unit in nal_units(stream):
            t = nal_type(unit)
            if t == 32 and self.vps is None:
                self.vps = unit
            elif t == 33 and self.sps is None:
                self.sps = unit
            elif t == 34 and self.pps is None:
                self.pps = unit
            elif t < 32:
                if unit[2] & 0x80 or not self.pictures:  # first slice segment of a picture
                    self.pictures.append([])
                self.pictures[-1].append(unit)

    def hvcc(self):
        rbsp = bytearray()
        zeros = 0
        for b in self.sps[2:]:
            if zeros >= 2 and b == 3:
                zeros = 0
                continue
            rbsp.append(b)
            zeros = zeros + 1 if b == 0 else 0
        ptl = bytes(rbsp[1:13])  # profile space/tier/idc, compatibility, constraints, level
        body = bytes([1]) + ptl + struct.pack(">HBBBBHBB", 0xF000, 0xFC, 0xFC | self.chroma,
                                              0xF8 | (self.depth - 8), 0xF8 | (self.depth - 8), 0, 0x0F, 3)
        for t, unit in ((32, self.vps), (33, self.sps), (34, self.pps)):
            body += struct.pack(">BHH", 0x80 | t, 1, len(unit)) + unit
        return box(b"hvcC", body)

    def sample(self, index):
        """Picture `index` as the length-prefixed NAL units of an item."""
        return b"".join(struct.pack(">I", len(u)) + u for u in self.pictures[index])

    def annexb(self, index):
        return b"".join(b"\x00\x00\x00\x01" + u for u in [self.vps, self.sps, self.pps] + self.pictures[index])


@functools.lru_cache(maxsize=None)
def encode(width, height, columns=1, rows=1, source="testsrc2", pix_fmt="yuv420p"):
    """rows x columns tiles of width x height, cut from one picture, each coded on its own."""
    chroma, depth = {"yuv420p": (1, 8), "yuv420p10le": (1, 10), "gray": (0, 8)}[pix_fmt]
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "tiles.hevc")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i", f"{source}=size={width * columns}x{height * rows}:rate=1:d=1" + GENTLE,
                                 "-vf", f"untile={columns}x{rows}", "-pix_fmt", pix_fmt, "-c:v", "libx265",
                                 "-preset", "fast", "-x265-params", X265, "-f", "hevc", out], check=True)
        with open(out, "rb") as f:
            hevc = Hevc(f.read(), chroma, depth)
    assert len(hevc.pictures) == rows * columns, "untile gave the wrong number of tiles"
    return hevc

# ---------------------------------------------------------------- box writer


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def ispe(width, height):
    return full_box(b"ispe", 0, 0, struct.pack(">II", width, height))


def irot(angle):
    return box(b"irot", bytes([angle // 90]))


def nclx_bt601(full_range=True):
    return box(b"colr", b"nclx" + struct.pack(">HHHB", 1, 13, 6, 0x80 if full_range else 0))


def as_limited_range(data):
    """The same file with every BT.601 colour box saying limited range (what libyuv's I420 assumes)."""
    return data.replace(nclx_bt601(True), nclx_bt601(False))


def auxc(urn):
    return full_box(b"auxC", 0, 0, urn.encode() + b"\x00")


def grid_descriptor(rows, columns, width, height, wide=False):
    if wide:
        return struct.pack(">BBBBII", 0, 1, rows - 1, columns - 1, width, height)
    return struct.pack(">BBBBHH", 0, 0, rows - 1, columns - 1, width, height)


class Item:
    def __init__(self, item_id, kind, data, props, hidden=False, in_idat=False, split=False):
        self.id, self.kind, self.data, self.props = item_id, kind, data, props
        self.hidden, self.in_idat, self.split = hidden, in_idat, split
        self.overrun = 0  # bytes the location declares beyond the data


class HeifWriter:
    """ftyp, meta (hdlr, pitm, iinf, iloc, iref, iprp, idat) and mdat, with selectable box versions."""

    def __init__(self, iloc_version=1, infe_version=2, iref_version=0, ipma_version=0, ipma_flags=0,
                 offset_size=4, base_offset_size=0, pitm_version=0):
        self.items, self.properties, self.refs = [], [], []
        self.primary = None
        self.v = dict(iloc=iloc_version, infe=infe_version, iref=iref_version, ipma=ipma_version,
                      ipma_flags=ipma_flags, offset=offset_size, base=base_offset_size, pitm=pitm_version)

    def prop(self, data):
        """Index (1-based) of a property box, shared when the same box is added again."""
        if data not in self.properties:
            self.properties.append(data)
        return self.properties.index(data) + 1

    def item(self, item_id, kind, data, props, **options):
        self.items.append(Item(item_id, kind, data, [self.prop(p) for p in props], **options))

    def ref(self, kind, source, targets):
        self.refs.append((kind, source, list(targets)))

    def _iinf(self):
        entries = b""
        for it in self.items:
            ident = struct.pack(">H", it.id) if self.v["infe"] == 2 else struct.pack(">I", it.id)
            entries += full_box(b"infe", self.v["infe"], 1 if it.hidden else 0,
                                ident + struct.pack(">H", 0) + it.kind + b"\x00")
        return full_box(b"iinf", 0, 0, struct.pack(">H", len(self.items)) + entries)

    def _iloc(self, places):
        v, o, b = self.v["iloc"], self.v["offset"], self.v["base"]
        fmt = {0: "", 4: ">I", 8: ">Q"}
        body = bytes([(o << 4) | 4, b << 4]) + (struct.pack(">H", len(self.items)) if v < 2 else
                                                 struct.pack(">I", len(self.items)))
        for it in self.items:
            method, base, extents = places[it.id]
            body += struct.pack(">H", it.id) if v < 2 else struct.pack(">I", it.id)
            if v > 0:
                body += struct.pack(">H", method)
            body += struct.pack(">H", 0) + (struct.pack(fmt[b], base) if b else b"")
            body += struct.pack(">H", len(extents))
            for offset, length in extents:
                body += struct.pack(fmt[o], offset) + struct.pack(">I", length + it.overrun)
        return full_box(b"iloc", v, 0, body)

    def _iref(self):
        wide = self.v["iref"] == 1
        pack = (lambda n: struct.pack(">I", n)) if wide else (lambda n: struct.pack(">H", n))
        body = b"".join(box(kind, pack(source) + struct.pack(">H", len(targets)) + b"".join(pack(t) for t in targets))
                        for kind, source, targets in self.refs)
        return full_box(b"iref", self.v["iref"], 0, body)

    def _iprp(self):
        entries = b""
        count = 0
        for it in self.items:
            if not it.props:
                continue
            count += 1
            entries += struct.pack(">H", it.id) if self.v["ipma"] == 0 else struct.pack(">I", it.id)
            entries += bytes([len(it.props)])
            for index in it.props:
                essential = self.properties[index - 1][4:8] in (b"hvcC", b"irot")
                if self.v["ipma_flags"] & 1:
                    entries += struct.pack(">H", (0x8000 if essential else 0) | index)
                else:
                    entries += bytes([(0x80 if essential else 0) | index])
        ipma = full_box(b"ipma", self.v["ipma"], self.v["ipma_flags"], struct.pack(">I", count) + entries)
        return box(b"iprp", box(b"ipco", b"".join(self.properties)) + ipma)

    def _meta(self, places, idat):
        pitm = full_box(b"pitm", self.v["pitm"], 0, struct.pack(">H" if self.v["pitm"] == 0 else ">I", self.primary))
        hdlr = full_box(b"hdlr", 0, 0, struct.pack(">I", 0) + b"pict" + b"\x00" * 12 + b"\x00")
        parts = [hdlr, pitm, self._iinf(), self._iloc(places)]
        if self.refs:
            parts.append(self._iref())
        parts.append(self._iprp())
        if idat:
            parts.append(box(b"idat", idat))
        return full_box(b"meta", 0, 0, b"".join(parts))

    def build(self):
        ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")
        idat = b"".join(it.data for it in self.items if it.in_idat)
        # Item data in mdat, in item order; a split item's two halves stored in reverse order.
        chunks, layout, pos = [], {}, 0
        for it in self.items:
            if it.in_idat:
                continue
            pieces = [it.data[:len(it.data) // 2], it.data[len(it.data) // 2:]] if it.split else [it.data]
            stored = list(reversed(list(enumerate(pieces)))) if it.split else list(enumerate(pieces))
            spans = [None] * len(pieces)
            for k, piece in stored:
                spans[k] = (pos, len(piece))
                chunks.append(piece)
                pos += len(piece)
            layout[it.id] = spans

        def places(mdat_start):
            result, at = {}, 0
            base = mdat_start if self.v["base"] else 0
            for it in self.items:
                if it.in_idat:
                    result[it.id] = (1, 0, [(at, len(it.data))])
                    at += len(it.data)
                else:
                    start = 0 if self.v["base"] else mdat_start
                    result[it.id] = (0, base, [(start + off, n) for off, n in layout[it.id]])
            return result

        meta = self._meta(places(0), idat)
        mdat_start = len(ftyp) + len(meta) + 8
        meta = self._meta(places(mdat_start), idat)
        return ftyp + meta + box(b"mdat", b"".join(chunks))

# ---------------------------------------------------------------- minimal reader (oracle side)

CONTAINERS = {b"meta": 4, b"iprp": 0, b"ipco": 0, b"iref": 4, b"dinf": 0}


def boxes(data, start, end):
    while start + 8 <= end:
        size, kind = struct.unpack(">I4s", data[start:start + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[start + 8:start + 16])[0]
            header = 16
        elif size == 0:
            size = end - start
        yield kind, start, start + header, start + size
        start += size


def box_boundaries(data):
    """Every offset where a box starts or ends, inside containers too."""
    cuts = set()

    def walk(start, end):
        for kind, begin, body, stop in boxes(data, start, end):
            cuts.update((begin, stop))
            if kind in CONTAINERS:
                walk(body + CONTAINERS[kind], stop)
            elif kind == b"iinf":
                walk(body + (6 if data[body] == 0 else 8), stop)
    walk(0, len(data))
    return sorted(c for c in cuts if 0 < c < len(data))


def meta_boxes(data):
    meta = next((b, e) for k, _, b, e in boxes(data, 0, len(data)) if k == b"meta")
    return {k: (b, e) for k, _, b, e in boxes(data, meta[0] + 4, meta[1])}


def thumbnail_item(data):
    """Id of the lowest-id item holding a 'thmb' reference."""
    b, e = meta_boxes(data)[b"iref"]
    width = 4 if data[b] else 2
    return min(int.from_bytes(data[rb:rb + width], "big") for kind, _, rb, _ in boxes(data, b + 4, e)
               if kind == b"thmb")


def item_properties(data, item):
    """The (type, body) property boxes associated with an item, in order."""
    pb, pe = meta_boxes(data)[b"iprp"]
    iprp = {k: (b, e) for k, _, b, e in boxes(data, pb, pe)}
    props = [(k, data[b:e]) for k, _, b, e in boxes(data, *iprp[b"ipco"])]
    b, e = iprp[b"ipma"]
    version, flags = data[b], int.from_bytes(data[b + 1:b + 4], "big")
    at, count = b + 8, int.from_bytes(data[b + 4:b + 8], "big")
    found = []
    for _ in range(count):
        width = 4 if version else 2
        entry = int.from_bytes(data[at:at + width], "big")
        at += width
        n = data[at]
        at += 1
        for _ in range(n):
            if flags & 1:
                index = int.from_bytes(data[at:at + 2], "big") & 0x7FFF
                at += 2
            else:
                index = data[at] & 0x7F
                at += 1
            if entry == item:
                found.append(props[index - 1])
    return found


def item_bytes(data, item):
    """An item's data from its file extents (iloc versions 0 to 2)."""
    b, e = meta_boxes(data)[b"iloc"]
    version = data[b]
    sizes, more = data[b + 4], data[b + 5]
    osz, lsz, bsz, isz = sizes >> 4, sizes & 15, more >> 4, (more & 15) if version else 0
    width = 4 if version == 2 else 2
    at = b + 6
    count = int.from_bytes(data[at:at + width], "big")
    at += width
    sample = b""
    for _ in range(count):
        entry = int.from_bytes(data[at:at + width], "big")
        at += width + (2 if version else 0) + 2
        base = int.from_bytes(data[at:at + bsz], "big")
        at += bsz
        extents = int.from_bytes(data[at:at + 2], "big")
        at += 2
        for _ in range(extents):
            at += isz
            off = int.from_bytes(data[at:at + osz], "big")
            at += osz
            n = int.from_bytes(data[at:at + lsz], "big")
            at += lsz
            if entry == item:
                sample += data[base + off:base + off + n]
    return sample


def item_annexb(data, item):
    """Annex B stream (hvcC parameter sets, then the item's NAL units) and irot angle of an hvc1 item."""
    props = item_properties(data, item)
    hvcc = next(body for kind, body in props if kind == b"hvcC")
    angle = next(((body[0] & 3) * 90 for kind, body in props if kind == b"irot"), 0)
    stream = b""
    at, arrays = 23, hvcc[22]
    for _ in range(arrays):
        units = int.from_bytes(hvcc[at + 1:at + 3], "big")
        at += 3
        for _ in range(units):
            n = int.from_bytes(hvcc[at:at + 2], "big")
            stream += b"\x00\x00\x00\x01" + hvcc[at + 2:at + 2 + n]
            at += 2 + n
    sample, length_size, at = item_bytes(data, item), (hvcc[21] & 3) + 1, 0
    while at < len(sample):
        n = int.from_bytes(sample[at:at + length_size], "big")
        stream += b"\x00\x00\x00\x01" + sample[at + length_size:at + length_size + n]
        at += length_size + n
    return stream, angle

# ---------------------------------------------------------------- fixtures


def single(width, height, declared=None, rotation=0, pix_fmt="yuv420p", source="testsrc2", **versions):
    hevc = encode(width, height, pix_fmt=pix_fmt, source=source)
    w = HeifWriter(**versions)
    props = [hevc.hvcc(), ispe(*(declared or (width, height))), nclx_bt601()]
    if rotation:
        props.append(irot(rotation))
    w.item(1, b"hvc1", hevc.sample(0), props)
    w.primary = 1
    return w


def add_thumbnail(w, master, item_id, width, height, rotation=0):
    hevc = encode(width, height, source="smptebars")
    props = [hevc.hvcc(), ispe(width, height), nclx_bt601()] + ([irot(rotation)] if rotation else [])
    w.item(item_id, b"hvc1", hevc.sample(0), props)
    w.ref(b"thmb", item_id, [master])
    return hevc


def grid(tile, columns, rows, width, height, rotation=0, dimg=True, first_id=1, wide=False, split=False,
         in_idat=True, source="testsrc2", **versions):
    """A grid item (id first_id + rows * columns) over rows x columns tiles of tile x tile."""
    hevc = encode(tile, tile, columns, rows, source=source)
    w = HeifWriter(**versions)
    tiles = list(range(first_id, first_id + rows * columns))
    for k, item_id in enumerate(tiles):
        w.item(item_id, b"hvc1", hevc.sample(k), [hevc.hvcc(), ispe(tile, tile), nclx_bt601()], hidden=dimg,
               split=split)
    grid_id = first_id + rows * columns
    props = [ispe(width, height), nclx_bt601()] + ([irot(rotation)] if rotation else [])
    w.item(grid_id, b"grid", grid_descriptor(rows, columns, width, height, wide), props, in_idat=in_idat)
    if dimg:
        w.ref(b"dimg", grid_id, tiles)
    w.primary = grid_id
    return w, grid_id, hevc


def f_single():
    return single(320, 240).build(), None


def f_odd():
    # The coded picture is larger than the declared odd size (heif-convert shows all of it).
    return single(322, 242, declared=(321, 241)).build(), None


def f_odd_grid():
    w, _, _ = grid(128, 2, 2, 251, 199)
    return w.build(), None


def f_odd_grid_rot90():
    # The same tiles as odd_grid. heif-convert resamples the chroma of turned odd sizes, so the
    # test turns odd_grid's oracle instead.
    w, _, _ = grid(128, 2, 2, 251, 199, rotation=90)
    return w.build(), None


def grid_with_thumb(rotation, thumb_rotation):
    w, grid_id, _ = grid(256, 2, 2, 500, 380, rotation=rotation)
    thumb = add_thumbnail(w, grid_id, 10, 128, 96, thumb_rotation)
    return w.build(), (thumb, thumb_rotation)


def f_grid():
    return grid_with_thumb(0, 0)


def f_grid_rot90():
    return grid_with_thumb(90, 90)


def f_grid_rot180():
    return grid_with_thumb(180, 180)


def f_grid_rot270():
    return grid_with_thumb(270, 0)


def f_grid_thumb():
    # The thumbnail is a 2 x 1 grid of its own, turned by 90, with lower item ids than the image's grid.
    w, grid_id, _ = grid(256, 2, 2, 500, 380, first_id=10)
    hevc = encode(64, 64, 2, 1, source="smptebars")
    for k in range(2):
        w.item(1 + k, b"hvc1", hevc.sample(k), [hevc.hvcc(), ispe(64, 64), nclx_bt601()], hidden=True)
    w.item(3, b"grid", grid_descriptor(1, 2, 120, 60), [ispe(120, 60), nclx_bt601(), irot(90)], in_idat=True)
    w.ref(b"dimg", 3, [1, 2])
    w.ref(b"thmb", 3, [grid_id])
    return w.build(), None


def f_grid_nodimg():
    w, _, _ = grid(256, 2, 2, 500, 380, dimg=False)
    for it in w.items[1:]:
        it.hidden = True  # heif-convert then shows only the first tile, as our fall-back does
    w.primary = 1
    return w.build(), None


def f_masters():
    w = HeifWriter()
    aux = encode(160, 120, source="smptebars")
    first = encode(320, 240, source="testsrc")
    second = encode(256, 192, source="testsrc2")
    w.item(1, b"hvc1", aux.sample(0), [aux.hvcc(), ispe(160, 120), auxc("urn:com:example:mask")])
    w.item(2, b"hvc1", first.sample(0), [first.hvcc(), ispe(320, 240), nclx_bt601()], hidden=True)
    w.item(3, b"hvc1", second.sample(0), [second.hvcc(), ispe(256, 192), nclx_bt601()])
    w.ref(b"auxl", 1, [3])
    w.primary = 3
    return w.build(), None


def f_versions():
    w, _, _ = grid(128, 2, 2, 250, 200, first_id=70000, wide=True, split=True, in_idat=False, iloc_version=2,
                   infe_version=3, iref_version=1, ipma_version=1, ipma_flags=1, offset_size=8,
                   base_offset_size=8, pitm_version=1)
    return w.build(), None


def f_grid12mp():
    w, _, _ = grid(512, 8, 6, 4032, 3024)
    return w.build(), None


def f_broken_tile():
    w, _, _ = grid(128, 2, 2, 250, 200)
    w.items[2].data = struct.pack(">I", 3) + bytes([35 << 1, 1, 0x50])  # an access-unit delimiter, no slice
    return w.build(), None


def f_extent_past_end():
    w = single(64, 64)
    w.items[0].overrun = 1000
    return w.build(), None


def f_grid256():
    w, grid_id, _ = grid(64, 2, 2, 128, 128)
    w.items[-1].data = grid_descriptor(256, 256, 128, 128)
    return w.build(), None


def f_huge_ispe():
    return single(64, 64, declared=(65535, 65535)).build(), None


def f_mixed_tiles():
    big = encode(128, 128)
    small = encode(64, 64)
    w = HeifWriter()
    w.item(1, b"hvc1", big.sample(0), [big.hvcc(), ispe(128, 128)], hidden=True)
    w.item(2, b"hvc1", small.sample(0), [small.hvcc(), ispe(64, 64)], hidden=True)
    w.item(3, b"grid", grid_descriptor(1, 2, 192, 100), [ispe(192, 100)], in_idat=True)
    w.ref(b"dimg", 3, [1, 2])
    w.primary = 3
    return w.build(), None


def f_grid_larger():
    w, _, _ = grid(64, 2, 2, 200, 100)
    return w.build(), None


def f_tile_10bit():
    return single(64, 64, pix_fmt="yuv420p10le").build(), None


def f_tile_mono():
    return single(64, 64, pix_fmt="gray").build(), None


def heif_enc(size, thumb):
    with tempfile.TemporaryDirectory() as tmp:
        png, heic = os.path.join(tmp, "in.png"), os.path.join(tmp, "out.heic")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i", f"testsrc2=size={size}:rate=1:d=1" + GENTLE, "-frames:v", "1",
                                 "-pix_fmt", "rgb24", png], check=True)
        subprocess.run(["heif-enc", "-q", "80", "-t", str(thumb), "-o", heic, png], check=True,
                       stdout=subprocess.DEVNULL)
        with open(heic, "rb") as f:
            return f.read()


def f_enc_thumb():
    data = heif_enc("640x480", 96)
    return data, item_annexb(data, thumbnail_item(data))


def f_enc_small_thumb():
    # 301 x 199 comes out as 300 x 198 with a thumbnail that heif-enc stores as a grid.
    return heif_enc("301x199", 64), None


# name: (maker, heif-convert oracles: "" none, "y4m", or "y4m png"; box boundaries for truncation).
# Every file heif-convert can decode gets its Y4M, which also shows that it does.
FIXTURES = {
    "single": (f_single, "y4m png", False),
    "odd": (f_odd, "y4m png", False),
    "odd_grid": (f_odd_grid, "y4m png", False),
    "odd_grid_rot90": (f_odd_grid_rot90, "y4m", False),
    "grid": (f_grid, "y4m png", True),
    "grid_rot90": (f_grid_rot90, "y4m png", False),
    "grid_rot180": (f_grid_rot180, "y4m png", False),
    "grid_rot270": (f_grid_rot270, "y4m png", False),
    "grid_thumb": (f_grid_thumb, "y4m", False),
    "grid_nodimg": (f_grid_nodimg, "y4m png", False),
    "masters": (f_masters, "y4m png", False),
    "versions": (f_versions, "y4m png", True),
    "grid12mp": (f_grid12mp, "y4m", False),
    "enc_thumb": (f_enc_thumb, "y4m", True),  # full range from heif-enc: no ARGB oracle
    "enc_small_thumb": (f_enc_small_thumb, "y4m", False),
    "broken_tile": (f_broken_tile, "", False),
    "extent_past_end": (f_extent_past_end, "", False),
    "grid256": (f_grid256, "", False),
    "huge_ispe": (f_huge_ispe, "", False),
    "mixed_tiles": (f_mixed_tiles, "", False),
    "grid_larger": (f_grid_larger, "", False),
    "tile_10bit": (f_tile_10bit, "", False),
    "tile_mono": (f_tile_mono, "", False),
}


def write_oracles(out, name, path, kinds, thumb):
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["heif-convert", "--quiet", path, os.path.join(out, name + ".y4m")], check=True,
                       stdout=subprocess.DEVNULL)
        if "png" in kinds:
            limited, png = os.path.join(tmp, "limited.heic"), os.path.join(tmp, "full.png")
            with open(path, "rb") as f, open(limited, "wb") as g:
                g.write(as_limited_range(f.read()))
            subprocess.run(["heif-convert", "--quiet", limited, png], check=True, stdout=subprocess.DEVNULL)
            subprocess.run(FFMPEG + ["-i", png, "-f", "rawvideo", "-pix_fmt", "bgra",
                                     os.path.join(out, name + ".bgra")], check=True)
        if thumb:
            hevc, angle = thumb
            stream = hevc.annexb(0) if isinstance(hevc, Hevc) else hevc
            source = os.path.join(tmp, "thumb.hevc")
            with open(source, "wb") as f:
                f.write(stream)
            turn = {0: [], 90: ["-vf", "transpose=2"], 180: ["-vf", "hflip,vflip"], 270: ["-vf", "transpose=1"]}
            # Raw in the decoder's own sample format: no range conversion.
            subprocess.run(FFMPEG + ["-i", source] + turn[angle] + ["-f", "rawvideo",
                                                                   os.path.join(out, name + ".thumb.yuv")], check=True)


def main():
    out = sys.argv[1]
    names = sys.argv[2:] or list(FIXTURES)
    os.makedirs(out, exist_ok=True)
    with open(__file__, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    stamp_path = os.path.join(out, "stamps.json")
    stamps = json.load(open(stamp_path)) if os.path.exists(stamp_path) else {}
    for name in names:
        if stamps.get(name) == digest:
            continue
        maker, oracle, cuts = FIXTURES[name]
        data, thumb = maker()
        path = os.path.join(out, name + ".heic")
        with open(path, "wb") as f:
            f.write(data)
        if oracle:
            write_oracles(out, name, path, oracle, thumb)
        if cuts:
            with open(os.path.join(out, name + ".cuts"), "w") as f:
                f.write(" ".join(str(c) for c in box_boundaries(data)) + "\n")
        stamps[name] = digest
        with open(stamp_path, "w") as f:
            json.dump(stamps, f)


if __name__ == "__main__":
    main()
