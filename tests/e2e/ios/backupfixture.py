"""Backup folders made for the tests: property lists, Manifest.mbdb records, Manifest.db rows and stored files."""
import hashlib
import os
import plistlib
import sqlite3
import struct
import subprocess

CHUNK = 52428800


def StoredName(domain, path):
    return hashlib.sha1((domain + "-" + path if path else domain).encode()).hexdigest()


def Field(value):
    """One mbdb string field; None is the absent value 0xFFFF."""
    if value is None:
        return b"\xff\xff"
    data = value.encode() if isinstance(value, str) else value
    return struct.pack(">H", len(data)) + data


def Record(domain, path, size=0, key=None, mtime=0, properties=(), mode=0o100644, cut=None):
    block = struct.pack(">HQIIIIIQBB", mode, 7, 501, 501, mtime, mtime, mtime, size, 3, len(properties))
    data = Field(domain) + Field(path) + Field(None) + Field(None) + Field(key) + block
    for name, value in properties:
        data += Field(name) + Field(value)
    return data if cut is None else data[:cut]


def WriteMbdb(path, records):
    with open(path, "wb") as f:
        f.write(b"mbdb\x05\x00" + b"".join(records))


def Archive(key, protection=3):
    """The keyed archive of a Manifest.db row's file column; key None leaves NS.data out."""
    objects = ["$null", {"ProtectionClass": protection, "Size": 1}]
    if key is not None:
        objects.append({"NS.data": key})
    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$objects": objects, "$top": {}, "$version": 100000},
                          fmt=plistlib.FMT_BINARY)


def WriteManifestDb(path, rows):
    """rows: (domain, relativePath, flags, file bytes or None)."""
    db = sqlite3.connect(path)
    db.execute("create table Files (fileID text primary key, domain text, relativePath text, flags integer, "
               "file blob)")
    for domain, rel, flags, blob in rows:
        db.execute("insert into Files values (?,?,?,?,?)", (StoredName(domain or "", rel or ""), domain, rel,
                                                            flags, blob))
    db.commit()
    db.close()


def WritePlist(path, value, fmt=plistlib.FMT_XML):
    with open(path, "wb") as f:
        plistlib.dump(value, f, fmt=fmt)


def Backup(folder, info=None, encrypted=False, status=True, manifest_plist=True, info_name="Info.plist"):
    os.makedirs(folder, exist_ok=True)
    if info is not None:
        WritePlist(os.path.join(folder, info_name), info)
    if status:
        WritePlist(os.path.join(folder, "Status.plist"), {"SnapshotState": "finished"})
    if manifest_plist:
        WritePlist(os.path.join(folder, "Manifest.plist"), {"IsEncrypted": encrypted})
    return folder


def Encrypt(plain, key):
    """AES-256-CTR by openssl, each 50 MiB chunk from counter 0, under SHA-256 of the key material."""
    hexkey = hashlib.sha256(key).hexdigest()
    out = b""
    for start in range(0, len(plain), CHUNK):
        out += subprocess.run(["openssl", "enc", "-aes-256-ctr", "-K", hexkey, "-iv", "0" * 32, "-nosalt"],
                              input=plain[start:start + CHUNK], capture_output=True, check=True).stdout
    return out


def TreeSize(folder):
    return sum(os.path.getsize(os.path.join(d, n)) for d, _, names in os.walk(folder) for n in names
               if os.path.isfile(os.path.join(d, n)))
