"""Device tools of the simulated phone beyond the scripted shell: install sessions over "exec:pm" and
"exec:cmd package", bugreportz and bugreport, and the "backup:" and "restore:" streams.

A scenario file "bugreport.json" (read on every call) sets {"version": "1.1", "lines": [...]}: an empty
version makes bugreportz unknown; "lines" replaces the status lines that "bugreportz -p" prints.
"""

import json
import os
import shlex
import threading
import zipfile

from phone_shell import PhoneShell, load_json
from sync_service import StreamReader

BACKUP_HEADER = b"ANDROID BACKUP\n5\n0\nnone\n"
ZERO_TAIL = bytes(1024)


class DeviceShell(PhoneShell):
    """The scripted shell with the bug report tools, and the companion app's side of "am start" and
    "pm install": "app.json" may give {"start": output} for every start and {"install": [outputs]} for the
    installs in turn. "pm path" and "pm uninstall" also know the app's installed apps (app_apps.py), and a
    reinstall with "-s" or "-f" moves such an app (its "Location" becomes 1 or 0). Each start's arguments go to "am.log", each install's output to "installs.log" (JSON
    lines); an install records the package and version code that the package file's manifest names, if any."""

    app = None
    installs = 0

    def cmd_am(self, args):
        self.append_log("am.log", args)
        start = self.app.settings().get("start") if self.app else None
        if start is not None and args[:1] == ["start"]:
            return start, "", 0
        out, err, code = super().cmd_am(args)
        if "-n" in args and args.index("-n") + 1 < len(args) and "Error" not in out and self.app:
            self.app.start(args[args.index("-n") + 1].split("/")[0])
        return out, err, code

    def cmd_pm(self, args):
        app = self.app.apps.find(args[1]) if self.app and len(args) == 2 and args[0] == "path" else None
        if app:
            return "package:%s\n" % app.get("APPPath", ""), "", 0
        if self.app and len(args) >= 2 and args[0] == "uninstall" and self.app.apps.remove(args[-1]):
            self.packages.pop(args[-1], None)
            return "Success\n", "", 0
        if not args or args[0] != "install":
            return super().cmd_pm(args)
        if self.app and len(args) > 1 and ("-s" in args or "-f" in args):
            self.app.apps.moved(args[-1], 1 if "-s" in args else 0)
        scripted = self.app.settings().get("install", []) if self.app else []
        turn, self.installs = self.installs, self.installs + 1
        if turn < len(scripted) and "success" not in scripted[turn].lower():
            out = scripted[turn] + "\n"
        else:
            out = self.install_package(args[-1] if len(args) > 1 else "")
        self.append_log("installs.log", out.strip())
        return out, "", 0

    def install_package(self, path):
        local = self.local(path)
        if local is None or not os.path.isfile(local):
            return "Failure [INSTALL_FAILED_INVALID_URI]\n"
        try:
            with zipfile.ZipFile(local) as z:
                manifest = json.loads(z.read("AndroidManifest.json"))
            package, version = manifest["package"], int(manifest["versionCode"])
        except (zipfile.BadZipFile, KeyError, ValueError, TypeError):
            return "Success\n"  # a package without the stand-in manifest installs, unrecorded
        self.packages[package] = {"path": "/data/app/%s-1/base.apk" % package, "versionCode": version,
                                  "versionName": manifest.get("versionName", "")}
        return "Success\n"

    def append_log(self, name, value):
        """One JSON line."""
        with open(os.path.join(self.scenario, name), "a", encoding="utf-8") as f:
            f.write(json.dumps(value) + "\n")

    def bugreport_settings(self):
        return load_json(os.path.join(self.scenario, "bugreport.json"), {})

    def cmd_bugreportz(self, args):
        settings = self.bugreport_settings()
        version = settings.get("version", "1.1")
        if not version:
            return "", "/system/bin/sh: bugreportz: inaccessible or not found\n", 127
        if args == ["-v"]:
            return "", "bugreportz %s\n" % version, 0
        device_path = "/bugreports/bugreport-sim.zip"
        local = self.local(device_path)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        # Fixed entry times, so every report of the phone has the same bytes.
        with zipfile.ZipFile(local, "w") as z:
            for name, text in (("bugreport-sim.txt", "== dumpstate: simulated\nBuild: zentrova sim\n"),
                               ("main_entry.txt", "bugreport-sim.txt")):
                z.writestr(zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0)), text)
        lines = settings.get("lines")
        if lines is None:
            lines = ["BEGIN:" + device_path]
            if args == ["-p"]:
                lines += ["PROGRESS:%d/100" % p for p in (10, 55, 100)]
            lines.append("OK:" + device_path)
        return "".join(line + "\n" for line in lines), "", 0

    def cmd_export(self, args):
        """"export NAME=VALUE; exec logcat ARGS": a short log that shows the filter and the arguments received."""
        if len(args) < 3 or not args[0].endswith(";") or args[1:3] != ["exec", "logcat"]:
            return "", "export: unsupported form\n", 1
        name, _, value = args[0][:-1].partition("=")
        return ("--------- beginning of main\nI/sim     (  1): %s=[%s]\nI/sim     (  1): args=%s\n"
                % (name, value, json.dumps(args[3:]))), "", 0

    def cmd_bugreport(self, args):
        return "== dumpstate: simulated plain-text report\nBuild: zentrova sim\n", "", 0


class InstallSessions:
    """"pm install-create / install-write / install-commit / install-abandon" with numbered sessions."""

    def __init__(self, shell):
        self.shell = shell
        self.lock = threading.Lock()
        self.next_id = 1234
        self.sessions = {}

    def serve(self, stream, command):
        words = shlex.split(command)
        if words[:1] == ["cmd"] and words[1:2] == ["package"]:
            words = words[2:]
        elif words[:1] == ["pm"]:
            words = words[1:]
        else:
            return False
        if not words or not words[0].startswith("install-"):
            return False
        verb, args = words[0], words[1:]
        reply = getattr(self, verb.replace("-", "_"), None)
        text = reply(args, StreamReader(stream)) if reply else "Failure [unknown command %s]\n" % verb
        stream.write(text.encode())
        return True

    def install_create(self, args, reader):
        with self.lock:
            session = self.next_id
            self.next_id += 1
            self.sessions[session] = {"options": [a for a in args if a != "-S"], "parts": {}}
        return "Success: created install session [%d]\n" % session

    def install_write(self, args, reader):
        # -S SIZE SESSION NAME -
        if len(args) < 5 or args[0] != "-S" or not args[1].isdigit() or not args[2].isdigit():
            return "Failure [bad install-write arguments]\n"
        size, session, name = int(args[1]), int(args[2]), args[3]
        try:
            data = reader.read_exactly(size) if size else b""
        except EOFError:
            return "Failure [short write]\n"
        with self.lock:
            if session not in self.sessions:
                return "Failure [unknown session %d]\n" % session
            self.sessions[session]["parts"][name] = data
        return "Success: streamed %d bytes\n" % size

    def install_commit(self, args, reader):
        with self.lock:
            info = self.sessions.pop(int(args[0]) if args and args[0].isdigit() else -1, None)
        if info is None:
            return "Failure [INSTALL_FAILED_INTERNAL_ERROR: unknown session]\n"
        if not info["parts"] or any(not data for data in info["parts"].values()):
            return "Failure [INSTALL_FAILED_INVALID_APK: empty split]\n"
        log = os.path.join(self.shell.scenario, "installed.log")
        with self.shell.lock, open(log, "a", encoding="utf-8") as f:
            f.write(" ".join(sorted(info["parts"])) + "\n")
        return "Success\n"

    def install_abandon(self, args, reader):
        with self.lock:
            self.sessions.pop(int(args[0]) if args and args[0].isdigit() else -1, None)
        return "Success\n"


class Sideload:
    """"sideload-host:SIZE:BLOCK": asks for every block in turn (the first one twice), keeps the package."""

    def __init__(self, shell):
        self.shell = shell

    def serve(self, stream, args):
        size_text, _, block_text = args.partition(":")
        if not size_text.isdigit() or not block_text.isdigit() or int(block_text) == 0:
            return
        size, block = int(size_text), int(block_text)
        reader = StreamReader(stream)
        blocks = list(range((size + block - 1) // block))
        data = {}
        try:
            for number in blocks[:1] + blocks:
                stream.write(b"%08d" % number)
                data[number] = reader.read_exactly(min(block, size - number * block))
        except EOFError:
            return
        local = self.shell.local("/data/local/tmp/sideload.zip")
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(b"".join(data[n] for n in blocks))
        stream.write(b"DONEDONE")


class BackupStreams:
    """"backup:ARGS" sends a small backup archive; "restore:" keeps what it receives in the phone's folder."""

    def __init__(self, shell):
        self.shell = shell

    def backup(self, stream, args):
        words = shlex.split(args) if args else []
        body = ("packages: %s\n" % " ".join(words)).encode()
        stream.write(BACKUP_HEADER + body)

    def restore(self, stream):
        received = bytearray()
        while not received.endswith(ZERO_TAIL):
            chunk = stream.read()
            if not chunk:
                break
            received += chunk
        local = self.shell.local("/data/local/tmp/restored.ab")
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(bytes(received[:-len(ZERO_TAIL)]) if received.endswith(ZERO_TAIL) else bytes(received))
        stream.write(b"restore finished\n")

