"""Phones with photo libraries for the photo tests: a standard library, its expected load per release, and a probe
that has run the monitor's start-up."""
import os
import sys

from iosprobe import DeviceTestCase, private_tmp_available

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios"))
from iossim import photodb  # noqa: E402
from iossim.photodb import asset_uuid, album_uuid  # noqa: E402,F401

LIBRARY_UUID = "3C4F1B3E-1D8B-4E5E-9B61-0A5C2F1E7D90"
FIXED_LIBRARY_ALBUM_UUID = "00000000-0000-0000-0000-000000000064"
GIB = 1 << 30


def standard_library(version):
    """Assets and albums that show every loading rule; expected_load() tells what a release makes of them."""
    lib = photodb.Library(version)
    lib.Asset(1, saved=0, created=1000.5, modified=2000.0, size=1234, width=3024, height=4032, orientation=6,
              exif="2017:01:01 10:00:00", favorite=1, location=b"\x01\x02", camera=1)
    lib.Asset(2, saved=3, created=1100.0, filename="IMG_0002.MOV", duration=12.5, size=99)
    lib.Asset(3, saved=256, created=3000.0, directory="PhotoData/Sync/100SYNCD", filename="IMG_0042.JPG",
              size=5 * GIB)
    lib.Asset(4, thumb=-1)
    lib.Asset(5, saved=6, size=777)
    for pk in range(6, 11):  # a burst; two members carry location data
        lib.Asset(pk, created=4000.0 + pk, burst="BURST-1", location=b"\x05" if pk in (7, 9) else None)
    lib.Asset(11, trashed=1, thumb=3)
    lib.Album(2, 1000, "Camera Roll", members=[1, 2])
    lib.Album(3, 2, "Trip", members=[1, 99])
    lib.Album(5, 1552, "", members=[3])
    lib.Album(7, 1550, "Synced", members=[3])
    lib.Album(8, 1505, "Other kind", members=[1])
    lib.Album(9, 2, "Deleted", members=[2], trashed=1)
    lib.Album(10004, 2, "Clash", members=[1])
    return lib


def expected_load(version):
    """The albums (id -> (kind, name, uuid, members)) and items (id -> fields) a load of standard_library gives."""
    v = photodb.version_number(version)
    ios8 = v >= 800
    albums = {2: (1000, "Camera Roll", album_uuid(2), [2, 1]), 3: (2, "Trip", album_uuid(3), [99, 1]),
              5: (1552, "", FIXED_LIBRARY_ALBUM_UUID, [3]), 7: (1550, "Synced", album_uuid(7), [3])}
    if ios8:
        albums[10004] = (10004, "$TimelapsePhoto$", None, [])
        albums[10007] = (10007, "$FavoritePhoto$", None, [])
        if v >= 1000:
            albums.update({10000: (0, "$CameraRoll$", None, []), 10001: (10001, "$BurstPhoto$", None, []),
                           10002: (10002, "$SelfPhoto$", None, []), 10005: (10005, "$SlomoPhoto$", None, []),
                           10006: (10006, "$LocationPhoto$", None, [])})
    else:
        albums[9] = (2, "Deleted", album_uuid(9), [2])
        albums[10004] = (2, "Clash", album_uuid(10004), [1])
    lib = standard_library(version)
    items = {}
    for pk, a in lib.assets.items():
        if a["thumb"] < 0:
            continue
        joined = a["saved"] in (0, 3, 256)
        item = {"id": pk, "saved": a["saved"], "created": a["created"], "modified": a["modified"],
                "thumb": a["thumb"], "uuid": asset_uuid(pk), "path": "/%s/%s" % (a["directory"], a["filename"]),
                "size": a["size"] if joined else 0, "albumKind": 0, "operator": 0, "name": "", "tag": "", "extra": "",
                "local": "", "localCopy": "",
                "duration": a["duration"] if joined or ios8 else 0.0}
        if ios8:
            item.update(file=a["filename"], trashed=a["trashed"], width=a["width"], height=a["height"],
                        orientation=a["orientation"] if joined else 0, burst=bool(a["burst"]), subtype=0,
                        visibility=0, camera=a["camera"] if v >= 1000 else 0, favorite=a["favorite"],
                        exif=a["exif"] or "", location=pk in (1, 9))
        else:
            item.update(file="", trashed=0, width=0, height=0, orientation=0, burst=False, subtype=0, visibility=0,
                        camera=0, favorite=0, exif="", location=False)
        items[pk] = item
    return albums, items


class PhotoTestCase(DeviceTestCase):
    """Phones with photo libraries and a probe per phone that ran the monitor's start-up in a work folder."""

    def setUp(self):
        super().setUp()
        self.private_tmp = private_tmp_available()
        self.count = 0

    def PhotoPhone(self, version, files, product_type="iPhone8,1"):
        self.count += 1
        udid = "0000%04d-%016X" % (photodb.version_number(version) % 10000, self.count)
        self.AddPhone(udid, values={"ProductVersion": version, "ProductType": product_type}, files=files,
                      flags={"Paired": True})
        return udid

    def WorkDir(self, settings=None):
        workdir = os.path.join(self.tmp, "work%d" % self.count, "data")
        os.makedirs(workdir, exist_ok=True)
        os.makedirs(os.path.join(workdir, "..", "log"), exist_ok=True)
        if settings:
            with open(os.path.join(workdir, "Tavro.ini"), "w") as f:
                f.write("[Tavro]\n" + "".join("%s=%s\n" % kv for kv in settings.items()))
        return workdir

    def Started(self, udid, workdir=None):
        """A probe connected to the phone after the monitor's start-up."""
        probe = self.Probe(udid, private_tmp=self.private_tmp)
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(probe("monitorinit", workdir or self.WorkDir()), {"monitorinit": 0})
        return probe

    def Loaded(self, udid, workdir=None):
        probe = self.Started(udid, workdir)
        probe("photo")
        return probe, probe("photodump")

    def AssertTmp(self, probe, count):
        """The probe's temporary area holds `count` entries (where it has one of its own)."""
        if self.private_tmp:
            self.assertEqual(len(probe.TmpEntries()), count, probe.TmpEntries())
