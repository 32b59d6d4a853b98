"""The simulated phone on a simulated USB bus: "plug" writes its device file into the bus folder (by rename,
so a reader never sees half a file) and announces the phone to the adb server; "unplug" takes both back.

While plugged, the phone announces itself again every half second ("host:connect" is idempotent), so an adb
server that was replaced on ANDROID_ADB_SERVER_PORT still learns of it. With an adb delay of N seconds the
phone is first announced N seconds after its device file appeared, as a real phone shows up in adb's list a
while after its USB arrival.
"""

import json
import os
import socket
import struct
import threading

DEFAULT_LOCATION = 0x14100000
ANNOUNCE_INTERVAL = 0.5
ADB_DEFAULT_PORT = 5037


def adb_host_request(request, port=None, timeout=2.0):
    """Sends one host request to the adb server; its reply text, or None when no server answers."""
    port = port or int(os.environ.get("ANDROID_ADB_SERVER_PORT", ADB_DEFAULT_PORT))
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
            data = request.encode()
            s.sendall(b"%04x" % len(data) + data)
            status = s.recv(4)
            reply = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
            text = reply[4:] if len(reply) >= 4 else reply
            return (status + b" " + text).decode("utf-8", "replace")
    except OSError:
        return None


class UsbBus:
    def __init__(self, folder, location, serial, device, adb_delay=0.0):
        self.folder = folder
        self.adb_delay = adb_delay
        self.location = location
        self.serial = serial
        usb = device.get("usb", {})
        self.record = {
            "vendor": usb.get("vendor", 0x18D1),
            "product": usb.get("product", 0x4EE7),
            "location": location,
            "address": usb.get("address", 5),
            "name": usb.get("name", device.get("model", "Simulated")),
            "vendorName": usb.get("vendorName", "Zentrova"),
            "serial": serial,
        }
        self.path = os.path.join(folder, "phone-%08X.json" % location)
        self.plugged = threading.Event()
        self.announced = threading.Event()
        self.lock = threading.Lock()
        self.plugs = 0
        self.stop = threading.Event()
        threading.Thread(target=self.keep_announced, daemon=True).start()

    def plug(self, _args=""):
        with self.lock:
            self.plugs += 1
            plug = self.plugs
        self.plugged.set()
        if self.adb_delay <= 0:
            self.announce(plug)
        tmp = os.path.join(self.folder, ".phone-%08X.tmp" % self.location)
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(self.record, f)
        os.rename(tmp, self.path)
        if self.adb_delay > 0:
            timer = threading.Timer(self.adb_delay, self.announce, args=(plug,))
            timer.daemon = True
            timer.start()
        return "plugged"

    def announce(self, plug):
        """The first announcement of a plug-in, unless the phone was unplugged (or plugged again) since."""
        with self.lock:
            if plug != self.plugs or not self.plugged.is_set():
                return
            self.announced.set()
        adb_host_request("host:connect:" + self.serial)

    def unplug(self, _args=""):
        with self.lock:
            self.plugs += 1
            self.plugged.clear()
            self.announced.clear()
        try:
            os.remove(self.path)
        except FileNotFoundError:
            pass
        adb_host_request("host:disconnect:" + self.serial)
        return "unplugged"

    def keep_announced(self):
        while not self.stop.wait(ANNOUNCE_INTERVAL):
            if self.announced.is_set():
                adb_host_request("host:connect:" + self.serial)
