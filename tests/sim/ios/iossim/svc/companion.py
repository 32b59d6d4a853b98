"""The companion app "com.zentrova.Orlinde" on the phone: a TCP listener on port 2555 that usbmuxd's Connect
reaches while the app is installed (apps/com.zentrova.Orlinde/), and the drop folder of its container.

Frames both ways: five big-endian words {1, 104, 0, length + 4, length} and a JSON text. The opener
("filetype" 4) makes the drop folder when it is missing and is answered {"result": true}. A file announcement
("filetype" 1 or 2) moves /Documents/USBDownloadFile/<filepath> of the container to /DCIM/100APPLE/ of the phone,
adds it to /PhotoData/Photos.sqlite and is answered {"photoname": name}. Deletion requests ("filetype" 3) gather until one
with "totalprogress" 100; then the files and their rows go and one {"result": true} answers the batch.

Each connection is logged under "companion" as {"Connect": n}, each refused one as {"Refused": n}, each request
as {"Words": [five words], "Text": the text's bytes}. Faults by the flag "CompanionApp" (a dictionary):
"RefuseConnects" n (the first n connects are refused), "Opener" "refuse" | "garbled" | "silent" | "noresult",
"Deletion" "refuse", "Split" (each reply in two writes), "LyingHeader" (announcement replies claim 16 bytes more
than they send), "Unanswered" [announcement numbers, from 1, whose files are taken but not answered],
"HangUpAfter" n (the app hangs up after its n-th reply on a connection)."""
import json
import os
import socket
import struct
import time

from .. import photodb, services
from ..wire import PeerClosed, recv_exact

BUNDLE_ID = "com.zentrova.Orlinde"
PORT = 2555
DROP = "Documents/USBDownloadFile"
CAMERA_FOLDER = "DCIM/100APPLE"
HEADER = struct.Struct(">IIIII")
MAX_TEXT = 1 << 20


def faults(phone):
    value = phone.flags.get("CompanionApp", {})
    return value if isinstance(value, dict) else {}


def frame(text, claimed=None):
    return HEADER.pack(1, 104, 0, len(text) + 4, len(text) if claimed is None else claimed) + text


class CompanionApp:
    def __init__(self, phone, sock, number):
        self.phone = phone
        self.sock = sock
        self.number = number
        self.faults = faults(phone)
        self.replies = 0
        self.announcements = 0
        self.deletions = []

    def Log(self, entry):
        self.phone.LogRequest("companion", entry)

    def Reply(self, value, lying=False):
        text = value if isinstance(value, bytes) else json.dumps(value).encode()
        data = frame(text, len(text) + 16 if lying else None)
        if self.faults.get("Split"):
            cut = HEADER.size + len(text) // 2
            self.sock.sendall(data[:cut])
            time.sleep(0.05)
            data = data[cut:]
        self.sock.sendall(data)
        self.replies += 1
        if self.replies == self.faults.get("HangUpAfter"):
            self.sock.shutdown(socket.SHUT_RDWR)
            raise PeerClosed()

    def Run(self):
        try:
            while True:
                words = HEADER.unpack(recv_exact(self.sock, HEADER.size))
                if words[4] > MAX_TEXT:
                    return
                text = recv_exact(self.sock, words[4])
                self.Log({"Words": list(words), "Text": text})
                try:
                    request = json.loads(text.decode("utf-8"))
                except ValueError:
                    continue
                if isinstance(request, dict):
                    self.Handle(request)
        except (PeerClosed, OSError):
            return

    def Handle(self, request):
        kind = request.get("filetype")
        if kind == 4:
            self.Opener()
        elif kind in (1, 2):
            self.Announcement(request.get("filepath"))
        elif kind == 3:
            self.deletions.append(request.get("filepath"))
            if request.get("totalprogress") == 100:
                batch, self.deletions = self.deletions, []
                self.Delete(batch)

    def Opener(self):
        container = self.phone.AppFolder(BUNDLE_ID)
        if container is not None:  # the app makes its drop folder when it runs
            os.makedirs(os.path.join(container, DROP), exist_ok=True)
        mode = self.faults.get("Opener", "accept")
        if mode == "silent":
            return
        if mode == "garbled":
            self.Reply(b"{result: true")
        else:
            self.Reply({} if mode == "noresult" else {"result": mode != "refuse"})

    def Announcement(self, name):
        self.announcements += 1
        stored = self.Take(name)
        if self.announcements in self.faults.get("Unanswered", []):
            return
        self.Reply({"photoname": stored}, lying=bool(self.faults.get("LyingHeader")))

    def Take(self, name):
        """Moves the dropped file into the camera roll and the library; its name there, or ""."""
        container = self.phone.AppFolder(BUNDLE_ID)
        if not isinstance(name, str) or not name or "/" in name or name in (".", "..") or container is None:
            return ""
        source = os.path.join(container, DROP, name)
        if not os.path.isfile(source):
            return ""
        folder = os.path.join(self.phone.root, CAMERA_FOLDER)
        os.makedirs(folder, exist_ok=True)
        with self.phone.lock:
            os.replace(source, os.path.join(folder, name))
            photodb.add_camera_asset(self.DatabasePath(), CAMERA_FOLDER, name,
                                     os.path.getsize(os.path.join(folder, name)))
        return name

    def Delete(self, paths):
        if self.faults.get("Deletion") == "refuse":
            self.Reply({"result": False})
            return
        with self.phone.lock:
            for path in paths:
                if not isinstance(path, str) or ".." in path.split("/"):
                    continue
                directory, name = os.path.split(path.strip("/"))
                target = os.path.join(self.phone.root, directory, name)
                if os.path.isfile(target):
                    os.remove(target)
                photodb.remove_asset(self.DatabasePath(), directory, name)
        self.Reply({"result": True})

    def DatabasePath(self):
        return os.path.join(self.phone.root, "PhotoData", "Photos.sqlite")


def open_app(phone):
    """The handler of a connect to the app's port, or None when it is refused."""
    if phone.AppFolder(BUNDLE_ID) is None:
        return None
    with phone.lock:
        phone.companion_connects = getattr(phone, "companion_connects", 0) + 1
        number = phone.companion_connects
    if number <= faults(phone).get("RefuseConnects", 0):
        phone.LogRequest("companion", {"Refused": number})
        return None
    phone.LogRequest("companion", {"Connect": number})
    return lambda phone, sock: CompanionApp(phone, sock, number).Run()


services.register_port(PORT, open_app)
