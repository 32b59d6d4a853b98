"""bench/ios_backup_view's fixtures and its Python peer.
Usage: peer.py make DIR ENTRIES   makes DIR/mbdb and DIR/db, one backup per manifest form of ENTRIES entries each;
       peer.py view FOLDER        writes the backup's view as the library does and prints its seconds and its length.
"""
import hashlib
import json
import os
import plistlib
import sqlite3
import struct
import sys
import time

FOLDERS = {"WirelessDomain": "/var/wireless/", "ManagedPreferencesDomain": "/var/Managed Preferences/",
           "MediaDomain": "/var/mobile/", "SystemPreferencesDomain": "/var/preferences/",
           "CameraRollDomain": "/var/mobile/", "RootDomain": "/var/root/", "MobileDeviceDomain": "/var/MobileDevice/",
           "KeychainDomain": "/var/Keychains/", "HomeDomain": "/var/mobile/", "DatabaseDomain": "/var/db/"}
DOMAINS = ["HomeDomain", "MediaDomain", "CameraRollDomain", "WirelessDomain", "OtherDomain"]


def stored_name(domain, rel):
    return hashlib.sha1((domain + "-" + rel if rel else domain).encode()).hexdigest()


def phone_path(domain, rel):
    if domain in FOLDERS:
        return FOLDERS[domain] + rel
    if domain.startswith("AppDomain-"):
        return "/var/mobile/Applications/%s/%s" % (domain.replace("AppDomain-", ""), rel)
    if domain.startswith("AppDomainGroup-"):
        return "/var/mobile/Applications/%s/%s" % (domain.replace("AppDomainGroup-group.", ""), rel)
    return ""


def entry(i):
    domain = DOMAINS[i % 5] if i % 3 else "AppDomain-com.example.app%d" % (i % 50)
    kind = 2 if i % 7 == 0 else 1
    return domain, "Library/Data/folder%d/item%d.dat" % (i % 400, i), kind


def field(text):
    data = text.encode()
    return struct.pack(">H", len(data)) + data


def make(root, count):
    info = {"Device Name": "Bench iPhone", "Product Version": "12.4.1", "Last Backup Date": "2026/01/01 00:00:00"}
    for form in ("mbdb", "db"):
        folder = os.path.join(root, form)
        os.makedirs(folder)
        with open(os.path.join(folder, "Info.plist"), "wb") as f:
            plistlib.dump(info, f)
        records, rows = [b"mbdb\x05\x00"], []
        for i in range(count):
            domain, rel, kind = entry(i)
            size = 0 if kind == 2 else 100
            if kind == 1 and i % 100 == 1:
                name = stored_name(domain, rel)
                where = folder if form == "mbdb" else os.path.join(folder, name[:2])
                os.makedirs(where, exist_ok=True)
                with open(os.path.join(where, name), "wb") as f:
                    f.write(b"x" * size)
            records.append(field(domain) + field(rel) + b"\xff\xff" * 2 + field("k")
                           + struct.pack(">HQIIIIIQBB", 0o100644, i, 501, 501, 1, 2, 3, size, 3, 1)
                           + field("name") + field("value"))
            rows.append((stored_name(domain, rel), domain, rel, kind))
        if form == "mbdb":
            with open(os.path.join(folder, "Manifest.mbdb"), "wb") as f:
                f.write(b"".join(records))
        else:
            db = sqlite3.connect(os.path.join(folder, "Manifest.db"))
            db.execute("create table Files (fileID text primary key, domain text, relativePath text, flags integer,"
                       " file blob)")
            db.executemany("insert into Files values (?,?,?,?,NULL)", rows)
            db.commit()
            db.close()


def mbdb_entries(path, folder):
    with open(path, "rb") as f:
        data = f.read()
    pos, end = 6, len(data)

    def text():
        nonlocal pos
        n, = struct.unpack_from(">H", data, pos) if pos + 2 <= end else (0,)
        pos += 2
        if n == 0xFFFF:
            return ""
        value = data[pos:pos + n]
        pos += n
        return value.split(b"\0", 1)[0].decode("utf-8", "replace")

    while pos < end:
        domain, rel = text(), text()
        text(), text(), text()
        block = data[pos:pos + 40].ljust(40, b"\0")
        pos += 40
        for _ in range(block[39]):
            text(), text()
        size, = struct.unpack_from(">Q", block, 30)
        real = folder + "/" + stored_name(domain, rel)
        kind = 1
        if size == 0 and not os.path.lexists(real):
            kind, real = 2, ""
        yield domain, rel, kind, real


def db_entries(path, folder):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    for domain, rel, flags in db.execute("select domain, relativePath, flags from Files"):
        domain, rel, flags = domain or "", rel or "", flags or 0
        name = stored_name(domain, rel)
        yield domain, rel, flags & 0xFF, "" if flags == 2 else folder + "/" + name[:2] + "/" + name


def version_integer(text):
    parts = (text.split(".") + ["0", "0"])[:3]
    joined = "".join(parts)
    return int(joined) if joined.isdigit() and len(joined) <= 9 else 0


def view(folder):
    start = time.perf_counter()
    with open(os.path.join(folder, "Info.plist"), "rb") as f:
        info = plistlib.load(f)
    version = version_integer(info.get("Product Version", ""))
    mbdb = os.path.join(folder, "Manifest.mbdb")
    entries = mbdb_entries(mbdb, folder) if os.path.isfile(mbdb) else db_entries(os.path.join(folder, "Manifest.db"),
                                                                                  folder)
    files = []
    for domain, rel, kind, real in entries:
        phone = phone_path(domain, rel)
        if not phone:
            continue
        size = -1
        if kind == 1:
            try:
                size = os.stat(real).st_size & 0xFFFFFFFF
                size = size - (1 << 32) if size >= 1 << 31 else size
            except OSError:
                size = 0
        files.append({"ModifyTime": "", "PhonePath": phone, "RealPath": real if kind == 1 else "", "Size": size,
                      "Type": kind})
    notes = (("/var/mobile/Library/Notes/", "/var/mobile/Library/Notes/notes.sqlite") if version < 1100 else
             ("/var/mobile/Applications/com.apple.notes/", "/var/mobile/Applications/com.apple.notes/NoteStore.sqlite"))
    functions = {"CameraRoll": {"NodeName": "/var/mobile/Media/DCIM/", "Path": ""},
                 "Contact": {"NodeName": "/var/mobile/Library/AddressBook/",
                             "Path": "/var/mobile/Library/AddressBook/AddressBook.sqlitedb"},
                 "Note": {"NodeName": notes[0], "Path": notes[1]},
                 "SMS": {"NodeName": "/var/mobile/Library/SMS/", "Path": "/var/mobile/Library/SMS/sms.db"}}
    text = json.dumps({"Files": files, "Functions": functions}, sort_keys=True, separators=(",", ":"),
                      ensure_ascii=False)
    print("%.6f %d" % (time.perf_counter() - start, len(text.encode())))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        view(sys.argv[2])
