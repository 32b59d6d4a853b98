"""Phone files for the e-book, ringtone and voice-memo tests: book and ringtone lists made by plistlib (XML or
binary), the Core Data store of the voice memos made by SQL (with its log when asked), their read-back, the
media files the catalogues import, and the tests' base."""
import os
import plistlib
import shutil
import sqlite3
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "itdb"))
import make_import_media  # noqa: E402
from iosprobe import DeviceTestCase  # noqa: E402

BOOKS = "/Books/Books.plist"
PURCHASES = "/Books/Purchases/Purchases.plist"
RINGTONES = "/iTunes_Control/iTunes/Ringtones.plist"
RINGTONE_FOLDER = "/iTunes_Control/Ringtones/"
STORE = "/Recordings/Recordings.db"
MEDIA_ROOT = "/var/mobile/Media"

# The recording tables by the iOS version that wrote them: iOS 8 and later with the recording id, the revision
# rows and the database properties; iOS 6 and 7 without them.
STORE_SCHEMA_8 = """
CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZLABELPRESET INTEGER,
  ZRECORDINGID INTEGER, ZDATE TIMESTAMP, ZDURATION TIMESTAMP, ZCUSTOMLABEL VARCHAR, ZPATH VARCHAR);
CREATE TABLE ZENTITYREVISION (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZRECORDING_ID INTEGER,
  ZREVISION_ID INTEGER, ZREVISION_TYPE INTEGER);
CREATE TABLE ZDATABASEPROPERTY (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZKEY VARCHAR, ZVALUE VARCHAR);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
INSERT INTO Z_PRIMARYKEY VALUES (1, 'DatabaseProperty', 0, 1), (2, 'EntityRevision', 0, 0), (3, 'Recording', 0, 0);
INSERT INTO ZDATABASEPROPERTY VALUES (1, 1, 1, 'NextRecordingID', '0');
"""
STORE_SCHEMA_6 = """
CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZLABELPRESET INTEGER,
  ZDATE TIMESTAMP, ZDURATION TIMESTAMP, ZCUSTOMLABEL VARCHAR, ZPATH VARCHAR);
CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);
CREATE TABLE Z_METADATA (Z_VERSION INTEGER PRIMARY KEY, Z_UUID VARCHAR(255), Z_PLIST BLOB);
INSERT INTO Z_PRIMARYKEY VALUES (1, 'Recording', 0, 0);
"""


def recording(pk, label, date=500000000.0, duration=3.0, path=None, ent=1, opt=1):
    """One ZRECORDING row: its values by column."""
    return {"Z_PK": pk, "Z_ENT": ent, "Z_OPT": opt, "ZDATE": date, "ZDURATION": duration, "ZCUSTOMLABEL": label,
            "ZPATH": path if path is not None else "%s/Recordings/%d.m4a" % (MEDIA_ROOT, pk)}


def store(recordings, z_max, modern=True, wal=False, extra_sql=""):
    """The store's phone files: path -> bytes. With wal the rows lie only in the log (as on a running phone);
    extra_sql runs after the rows are in."""
    folder = tempfile.mkdtemp()
    try:
        path = os.path.join(folder, "Recordings.db")
        db = sqlite3.connect(path)
        db.executescript(STORE_SCHEMA_8 if modern else STORE_SCHEMA_6)
        db.commit()
        if wal:
            db.execute("PRAGMA journal_mode=WAL")
            db.execute("PRAGMA wal_autocheckpoint=0")
        for row in recordings:
            db.execute("INSERT INTO ZRECORDING (%s) VALUES (%s)" % (", ".join(row), ", ".join("?" * len(row))),
                       list(row.values()))
        db.execute("UPDATE Z_PRIMARYKEY SET Z_MAX = ? WHERE Z_NAME = 'Recording'", (z_max,))
        if modern:
            db.execute("UPDATE ZDATABASEPROPERTY SET ZVALUE = ? WHERE ZKEY = 'NextRecordingID'", (str(z_max),))
        db.commit()
        db.executescript(extra_sql)  # after the rows: a trigger then acts on later changes only
        files = {}
        for suffix in ("", "-wal", "-shm") if wal else ("",):
            with open(path + suffix, "rb") as f:
                files[STORE + suffix] = f.read()
        db.close()
        return files
    finally:
        shutil.rmtree(folder)


def read_store(phone_root, query, params=()):
    """The rows of a query over the phone's store (read from a copy with whatever log lies beside it)."""
    folder = tempfile.mkdtemp()
    try:
        for suffix in ("", "-wal", "-shm"):
            source = os.path.join(phone_root, STORE.lstrip("/") + suffix)
            if os.path.exists(source):
                shutil.copyfile(source, os.path.join(folder, "Recordings.db" + suffix))
        db = sqlite3.connect(os.path.join(folder, "Recordings.db"))
        try:
            return db.execute(query, params).fetchall()
        finally:
            db.close()
    finally:
        shutil.rmtree(folder)


def book(name, path, pid=None, artist="", genre="", **extra):
    """One entry of a book list; pid None leaves "Persistent ID" out."""
    entry = {"Name": name, "Path": path, "Artist": artist, "Genre": genre}
    if pid is not None:
        entry["Persistent ID"] = pid
    entry.update(extra)
    return entry


def book_list(entries, binary=False):
    return plistlib.dumps({"Books": entries}, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)


def ringtone_list(entries, binary=False):
    """entries: file name -> entry dictionary."""
    return plistlib.dumps({"Ringtones": entries}, fmt=plistlib.FMT_BINARY if binary else plistlib.FMT_XML)


def read_plist(phone_root, path):
    with open(os.path.join(phone_root, path.lstrip("/")), "rb") as f:
        return f.read()


def media(folder, names):
    """Makes the named files in the folder: the import media by their names, "slip.epub" (an EPUB with an entry
    that leaves its folder), and any other name as a copy of a short AAC recording."""
    for name in names:
        path = os.path.join(folder, name)
        if name in make_import_media.MEDIA:
            make_import_media.MEDIA[name](path, folder)
        elif name == "slip.epub":
            with zipfile.ZipFile(path, "w") as archive:
                archive.writestr("mimetype", "application/epub+zip")
                archive.writestr("../../escaped.txt", "outside")
        else:
            recording_file = os.path.join(folder, "lecture.M4A")
            if not os.path.exists(recording_file):
                make_import_media.MEDIA["lecture.M4A"](recording_file, folder)
            shutil.copyfile(recording_file, path)
    return folder


class CatalogueTestCase(DeviceTestCase):
    """Phones numbered within a test and connected through the probe; the files MEDIA names are made once for the
    class."""
    MEDIA = []

    @classmethod
    def setUpClass(cls):
        cls.media = tempfile.mkdtemp(prefix="catalogue-media-")
        media(cls.media, cls.MEDIA)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.media, ignore_errors=True)

    def Media(self, name):
        return os.path.join(self.media, name)

    @staticmethod
    def Udid(n):
        return "%040x" % (0x0a1b2c3d4e5f60718293a4b5c6d7e8f900000000 + n)

    def Connected(self, files, flags=None, values=None, n=0):
        phone = self.AddPhone(self.Udid(n), values=values or {}, files=files,
                              flags=dict({"Paired": True}, **(flags or {})))
        probe = self.Probe(self.Udid(n))
        self.assertEqual(probe("connect"), {"connect": 0})
        return phone, probe
