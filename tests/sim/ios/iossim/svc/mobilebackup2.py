"""com.apple.mobilebackup2 (DeviceLink 300, binary plists; lockdown starts it only with the pair record's escrow
bag): Hello, backups of fs/ and apps/ as a phone drives them, restores into fs/, and scripted faults.

A backup asks for the old Status.plist, Manifest.plist and manifest (Manifest.db from iOS 10, else Manifest.mbdb),
the free space and the folder's listing, creates the stored files' folders, uploads every file of fs/ (device name
its fs path, domain by the mapping backup readers use, read backwards) and of apps/<id>/ (AppDomain-<id>), then
Manifest.db or Manifest.mbdb, Manifest.plist and Status.plist (as "Status.plist.new", moved into place), removes a
snapshot folder and sends its final status. A restore asks for Manifest.plist and the manifest, checks the password
of an encrypted backup, asks for the free space, lists the folder, asks for every stored file and writes each into fs/ (or apps/) under its
path; the final status follows.

Everything the computer sent is in the request log under the service's name: its messages, and for each stream a
dictionary {"Stream": "download", "Name", "Blocks" (data block sizes), "Bytes" | "Error"} per file asked for, and {"Stream": "upload", "Files",
"Answered"} per upload stream ("Answered" false when the computer did not answer it, as a capture that has its files).

Scenario data (Services "MobileBackup2"):
- "Password": backups are marked encrypted (files stay plain) and a restore needs this "Password" option.
- "HelloReply": sent instead of the Hello answer.
- "Finals": final statuses of successive backups (a dictionary, or "Disconnect"), each taken off the list as it is
  sent; after the list {"ErrorCode": 0}.
- "RestoreFinal": the restore's final status (default {"ErrorCode": 0}), or "Disconnect".
- "ErrorBlock": device paths whose upload ends with an error block after half of the file.
- "CutAt": the device path at which the phone stops sending, halfway into the file, and hangs up.
- "HostileNames": backup names of extra files uploaded first; "HostileDirs", "HostileMoves" (old -> new) and
  "HostileRemoves" are sent as create, move and remove requests before the uploads.
- "CopyItem": [from, to]: a "DLMessageCopyItem" request comes before the final status.
- "Pause": seconds the phone is silent before its uploads (preparing the backup).
- "HugeName": the upload stream announces a file name of 2 GiB, then the phone hangs up.
- "Listing": folders a restore lists (default the backup folder itself).
- "Extra": messages sent before the final status of a backup, each answered by the computer (a download request
  reads the files the computer streams).
"""
import datetime
import hashlib
import os
import plistlib
import sqlite3
import struct
import tempfile
import time
import uuid

from .. import services
from ..wire import PeerClosed, recv_exact, recv_plist_frame

DL_VERSION = 300
SERVICE = "com.apple.mobilebackup2"
HUGE_NAME = 0x7FFFFFF0
MAX_NAME = 1 << 20
BLOCK = 1 << 20
CODE_DATA, CODE_END, CODE_ERROR = 0x0C, 0x00, 0x06

# Device path prefix -> domain (the backup readers' mapping, read backwards), most specific first.
DOMAINS = [
    ("/var/wireless/", "WirelessDomain"), ("/var/Managed Preferences/", "ManagedPreferencesDomain"),
    ("/var/preferences/", "SystemPreferencesDomain"), ("/var/root/", "RootDomain"),
    ("/var/MobileDevice/", "MobileDeviceDomain"), ("/var/Keychains/", "KeychainDomain"), ("/var/db/", "DatabaseDomain"),
    ("/var/mobile/", "HomeDomain"),
]
MEDIA_PREFIX = "Media/"  # the media area (fs/ outside /var) is HomeDomain's Media folder: MediaDomain "Media/..."


def domain_of(device_path):
    """(domain, relative path) of a phone file."""
    for prefix, domain in DOMAINS:
        if device_path.startswith(prefix):
            return domain, device_path[len(prefix):]
    return "MediaDomain", MEDIA_PREFIX + device_path.lstrip("/")


def stored_name(domain, relative):
    return hashlib.sha1((domain + "-" + relative).encode()).hexdigest()


def frame(text):
    data = text.encode() if isinstance(text, str) else text
    return struct.pack(">I", len(data)) + data


def mbdb(entries):
    """A Manifest.mbdb of (domain, relative path, size) entries."""
    def text(value):
        data = value.encode()
        return struct.pack(">H", len(data)) + data
    out = [b"mbdb\x05\x00"]
    for domain, relative, size in entries:
        out.append(text(domain) + text(relative) + b"\xff\xff" * 3)
        out.append(struct.pack(">HQIIIIIQBB", 0o100644, 0, 501, 501, 0, 0, 0, size, 3, 0))
    return b"".join(out)


def parse_mbdb(data):
    """(domain, relative path) of each entry; stops at the first malformed one."""
    entries, at = [], 6
    if not data.startswith(b"mbdb\x05\x00"):
        return entries
    try:
        while at < len(data):
            fields = []
            for _ in range(5):
                (size,) = struct.unpack(">H", data[at:at + 2])
                at += 2
                if size != 0xFFFF:
                    fields.append(data[at:at + size].decode())
                    at += size
            at += 40
            count = data[at - 1]
            for _ in range(count * 2):
                (size,) = struct.unpack(">H", data[at:at + 2])
                at += 2 + (0 if size == 0xFFFF else size)
            entries.append((fields[0], fields[1]))
    except (struct.error, IndexError, UnicodeDecodeError):
        pass
    return entries


def manifest_db(entries):
    """A Manifest.db of (file id, domain, relative path, size) entries."""
    handle, path = tempfile.mkstemp(suffix=".db")
    os.close(handle)
    try:
        db = sqlite3.connect(path)
        db.execute("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, "
                   "file BLOB)")
        db.execute("CREATE TABLE Properties (key TEXT PRIMARY KEY, value BLOB)")
        for file_id, domain, relative, size in entries:
            blob = plistlib.dumps({"$objects": ["$null", {"Size": size, "ProtectionClass": 3}]},
                                  fmt=plistlib.FMT_BINARY)
            db.execute("INSERT INTO Files VALUES (?, ?, ?, 1, ?)", (file_id, domain, relative, blob))
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)


def parse_manifest_db(data):
    handle, path = tempfile.mkstemp(suffix=".db")
    with os.fdopen(handle, "wb") as f:
        f.write(data)
    try:
        db = sqlite3.connect(path)
        rows = db.execute("SELECT domain, relativePath FROM Files WHERE flags = 1").fetchall()
        db.close()
        return rows
    except sqlite3.DatabaseError:
        return []
    finally:
        os.unlink(path)


class MobileBackup2(services.DeviceLinkService):
    dl_version = (DL_VERSION, 0)

    def Config(self):
        return self.phone.scenario.services.get("MobileBackup2", {})

    def Modern(self):
        return self.phone.Version() >= (10,)

    def HandleMessage(self, kind, message):
        body = message[1] if kind == "DLMessageProcessMessage" and len(message) > 1 else None
        if not isinstance(body, dict):
            return False
        name = body.get("MessageName")
        if name == "Hello":
            reply = self.Config().get("HelloReply",
                                      ["DLMessageProcessMessage", {"MessageName": "Response", "ErrorCode": 0, "ProtocolVersion": 2.1}])
            self.Send(reply)
        elif name in ("Backup", "Restore"):
            try:
                return (self.Backup if name == "Backup" else self.Restore)(body)
            except OSError as error:  # the computer hung up
                raise PeerClosed() from error
        else:
            self.Send(["DLMessageProcessMessage", {"ErrorCode": 1, "ErrorDescription": "Unsupported request"}])
        return None

    # The raw stream
    def Log(self, event):
        self.phone.LogRequest(self.service_name, event)

    def RecvName(self):
        (size,) = struct.unpack(">I", recv_exact(self.sock, 4))
        if size > MAX_NAME:
            raise PeerClosed()
        return recv_exact(self.sock, size).decode("utf-8", "replace")

    def RecvFile(self, sizes=None):
        """The blocks of one file: (bytes, None) or (None, error text); each data block's size goes into sizes."""
        chunks = []
        while True:
            (size,) = struct.unpack(">I", recv_exact(self.sock, 4))
            if size == 0 or size > MAX_NAME * 4:
                raise PeerClosed()
            code = recv_exact(self.sock, 1)[0]
            payload = recv_exact(self.sock, size - 1)
            if code == CODE_DATA:
                chunks.append(payload)
                if sizes is not None:
                    sizes.append(len(payload))
            elif code == CODE_END:
                return b"".join(chunks), None
            else:
                return None, payload.decode("utf-8", "replace")

    def Answer(self, request):
        """Reads the computer's status response to a request; logged, returned (None when it is none)."""
        reply = recv_plist_frame(self.sock)
        self.phone.LogRequest(self.service_name, reply)
        if not isinstance(reply, list) or len(reply) < 3 or reply[0] != "DLMessageStatusResponse":
            return None
        return reply

    def Request(self, message):
        self.Send(message)
        return self.Answer(message)

    def Download(self, names, progress):
        """Asks the computer for files; name -> bytes for those it sent."""
        self.Send(["DLMessageDownloadFiles", names, {}, float(progress)])
        got = {}
        while True:
            name = self.RecvName()
            if not name:
                break
            sizes = []
            data, error = self.RecvFile(sizes)
            self.Log({"Stream": "download", "Name": name, "Blocks": sizes, "Bytes" if error is None else "Error":
                      len(data) if error is None else error})
            if error is None:
                got[name] = data
        self.Answer(None)
        return got

    # Backups
    def Files(self):
        """(device path, local file, domain, relative path) of every file of fs/ and apps/, in path order."""
        found = []
        apps = os.path.join(self.phone.scenario.folder, "apps")
        tops = [(self.phone.root, None)]
        if os.path.isdir(apps):
            tops += [(os.path.join(apps, app), app) for app in sorted(os.listdir(apps))]
        for top, app in tops:
            for folder, dirs, names in os.walk(top):
                dirs.sort()
                for name in sorted(names):
                    local = os.path.join(folder, name)
                    if os.path.islink(local) or not os.path.isfile(local):
                        continue
                    relative = os.path.relpath(local, top)
                    if app is None:
                        found.append(("/" + relative, local) + domain_of("/" + relative))
                    else:
                        found.append(("/var/mobile/Applications/%s/%s" % (app, relative), local, "AppDomain-" + app,
                                      relative))
        return found

    def Backup(self, body):
        udid = self.phone.udid
        config = self.Config()
        modern = self.Modern()
        manifest_name = "Manifest.db" if modern else "Manifest.mbdb"
        self.Download([udid + "/Status.plist", udid + "/Manifest.plist", udid + "/" + manifest_name], 1.0)
        self.Request(["DLMessageGetFreeDiskSpace", {}])
        self.Request(["DLContentsOfDirectory", udid, {}])
        entries = []
        for device_path, local, domain, relative in self.Files():
            name = stored_name(domain, relative)
            entries.append((device_path, local, domain, relative, (name[:2] + "/" if modern else "") + name))
        for folder in sorted({e[4].split("/")[0] for e in entries if "/" in e[4]}) + config.get("HostileDirs", []):
            self.Request(["DLMessageCreateDirectory", folder if folder in config.get("HostileDirs", []) else
                          udid + "/" + folder, {}, 2.0])
        if config.get("HostileMoves"):
            self.Request(["DLMessageMoveItems", config["HostileMoves"], {}, 3.0])
        if config.get("HostileRemoves"):
            self.Request(["DLMessageRemoveItems", config["HostileRemoves"], {}, 3.0])
        if config.get("Pause"):
            time.sleep(config["Pause"])
        uploads = [("/hostile", name, b"hostile") for name in config.get("HostileNames", [])]
        for device_path, local, _, _, name in entries:
            uploads.append((device_path, udid + "/" + name, local))
        sizes = [(e[2], e[3], os.path.getsize(e[1])) for e in entries]
        manifest = manifest_db([(e[4].split("/")[-1], e[2], e[3], s[2]) for e, s in zip(entries, sizes)]) \
            if modern else mbdb(sizes)
        uploads.append((manifest_name, udid + "/" + manifest_name, manifest))
        uploads.append(("Manifest.plist", udid + "/Manifest.plist",
                        plistlib.dumps(self.ManifestPlist(), fmt=plistlib.FMT_XML)))
        uploads.append(("Status.plist", udid + "/Status.plist.new",
                        plistlib.dumps(self.StatusPlist(body), fmt=plistlib.FMT_XML)))
        if not self.Upload(uploads):
            return False  # the computer stopped the backup: the phone hangs up
        self.Request(["DLMessageMoveItems", {udid + "/Status.plist.new": udid + "/Status.plist"}, {}, 99.0])
        self.Request(["DLMessageRemoveItems", [udid + "/Snapshot"], {}, 99.5])
        if config.get("CopyItem"):
            self.Request(["DLMessageCopyItem"] + config["CopyItem"] + [{}, 99.8])
        for extra in config.get("Extra", []):
            if extra[0] == "DLMessageDownloadFiles":
                self.Download(extra[1], 99.9)
            else:
                self.Request(extra)
        with self.phone.lock:
            finals = config.get("Finals", [])
            final = finals.pop(0) if finals else {"ErrorCode": 0}
        self.Final(final)

    def Final(self, final):
        if final == "Disconnect":
            self.Send(["DLMessageDisconnect", "___EmptyParameterString___"])
        else:
            self.Send(["DLMessageProcessMessage", final])

    def Upload(self, uploads):
        """Sends the files; False when the computer did not answer the stream."""
        config = self.Config()
        self.Send(["DLMessageUploadFiles", {}, 10.0, 10.0])
        if config.get("HugeName"):
            self.sock.sendall(struct.pack(">I", HUGE_NAME) + b"/var")
            raise PeerClosed()
        for device_path, name, source in uploads:
            if isinstance(source, bytes):
                data = source
            else:
                with open(source, "rb") as f:
                    data = f.read()
            self.sock.sendall(frame(device_path) + frame(name))
            if device_path == config.get("CutAt"):
                self.sock.sendall(self.Blocks(data[:len(data) // 2]))
                raise PeerClosed()
            if device_path in config.get("ErrorBlock", []):
                text = b"Read error"
                self.sock.sendall(self.Blocks(data[:len(data) // 2]) + struct.pack(">IB", len(text) + 1, CODE_ERROR)
                                  + text)
            else:
                self.sock.sendall(self.Blocks(data) + struct.pack(">IB", 1, CODE_END))
        self.sock.sendall(struct.pack(">I", 0))
        reply = None
        try:
            reply = self.Answer(None)
        finally:
            self.Log({"Stream": "upload", "Files": len(uploads), "Answered": reply is not None})
        return reply is not None

    @staticmethod
    def Blocks(data):
        return b"".join(struct.pack(">IB", len(data[i:i + BLOCK]) + 1, CODE_DATA) + data[i:i + BLOCK]
                        for i in range(0, len(data), BLOCK))

    def ManifestPlist(self):
        values = self.phone.values
        return {"IsEncrypted": bool(self.Config().get("Password")), "Version": "10.0" if self.Modern() else "9.1",
                "Date": datetime.datetime.utcnow().replace(microsecond=0), "SystemDomainsVersion": "24.0",
                "WasPasscodeSet": False, "Applications": {},
                "Lockdown": {k: values.get(k, "") for k in ("ProductVersion", "ProductType", "BuildVersion",
                                                             "UniqueDeviceID", "SerialNumber", "DeviceName")}}

    def StatusPlist(self, body):
        options = body.get("Options") if isinstance(body.get("Options"), dict) else {}
        return {"BackupState": "new", "Date": datetime.datetime.utcnow().replace(microsecond=0),
                "IsFullBackup": bool(options.get("ForceFullBackup")), "SnapshotState": "finished",
                "UUID": str(uuid.uuid4()).upper(), "Version": "3.3"}

    # Restores
    def Restore(self, body):
        udid = self.phone.udid
        config = self.Config()
        options = body.get("Options") if isinstance(body.get("Options"), dict) else {}
        got = self.Download([udid + "/Manifest.plist", udid + ("/Manifest.db" if self.Modern() else "/Manifest.mbdb")],
                            1.0)
        try:
            manifest = plistlib.loads(got.get(udid + "/Manifest.plist", b""))
        except Exception:
            manifest = None
        if not isinstance(manifest, dict):
            return self.Final({"ErrorCode": 1, "ErrorDescription": "No manifest"})
        if manifest.get("IsEncrypted") and options.get("Password") != config.get("Password"):
            return self.Final({"ErrorCode": 207, "ErrorDescription": "Wrong password"})
        if udid + "/Manifest.db" in got:
            rows = parse_manifest_db(got[udid + "/Manifest.db"])
            names = {(d, r): "%s/%s" % (stored_name(d, r)[:2], stored_name(d, r)) for d, r in rows}
        else:
            rows = parse_mbdb(got.get(udid + "/Manifest.mbdb", b""))
            names = {(d, r): stored_name(d, r) for d, r in rows}
        self.Request(["DLMessageGetFreeDiskSpace", {}])
        for folder in config.get("Listing", [udid]):
            self.Request(["DLContentsOfDirectory", folder, {}])
        wanted = {udid + "/" + name: key for key, name in names.items()}
        files = self.Download(sorted(wanted), 50.0) if wanted else {}
        for name, data in files.items():
            target = self.RestorePath(*wanted[name])
            if target:
                os.makedirs(os.path.dirname(target), exist_ok=True)
                with open(target, "wb") as f:
                    f.write(data)
        self.Final(config.get("RestoreFinal", {"ErrorCode": 0}))

    def RestorePath(self, domain, relative):
        """The local file a restored item goes to; None when it would leave fs/ or apps/."""
        if domain.startswith("AppDomain-"):
            top, rest = self.phone.AppFolder(domain[len("AppDomain-"):]), relative
        elif domain == "MediaDomain" and relative.startswith(MEDIA_PREFIX):
            top, rest = self.phone.root, relative[len(MEDIA_PREFIX):]
        else:
            prefix = next((p for p, d in DOMAINS if d == domain), None)
            top, rest = self.phone.root, (prefix + relative if prefix else None)
        if top is None or rest is None:
            return None
        target = os.path.realpath(os.path.join(top, rest.lstrip("/")))
        return target if target.startswith(os.path.realpath(top) + os.sep) else None


services.register(SERVICE, MobileBackup2.Serve, escrow=True)
