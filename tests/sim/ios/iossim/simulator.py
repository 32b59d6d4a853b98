"""The simulator: a fake usbmuxd with any number of simulated phones attached, driven by a Python API or a control socket."""
import json
import os
import plistlib
import socket
import threading

from . import svc
from .svc.notification import hub
from .phone import Phone
from .scenario import Scenario, fixture
from .usbmuxd import Usbmuxd
from .wire import accept_forever

PAIRED_HOST_ID = "5A1B2C3D-0000-4000-8000-00000051A1ED"

svc.load_all()


def InterJsonValue(value):
    """Plist values JSON lacks: data as its length, dates as ISO text."""
    if isinstance(value, (bytes, bytearray)):
        return {"DataLength": len(value)}
    return value.isoformat() if hasattr(value, "isoformat") else str(value)


class Simulator:
    def __init__(self, socket_path, buid=None):
        self.mux = Usbmuxd(socket_path, **({"buid": buid} if buid else {}))
        self.phones = {}
        self.lock = threading.Lock()
        self.control = None

    @property
    def socket_path(self):
        return self.mux.path

    def Start(self):
        self.mux.Start()
        return self

    def Stop(self):
        if self.control:
            self.control.close()
            self.control = None
        self.mux.Stop()
        for phone in list(self.phones.values()):
            phone.StopNetwork()

    def __enter__(self):
        return self.Start()

    def __exit__(self, *exc):
        self.Stop()

    # Phones
    def AddPhone(self, scenario):
        """Loads a scenario folder and attaches the phone by USB and/or Wi-Fi as its flags say."""
        phone = Phone(scenario if isinstance(scenario, Scenario) else Scenario(scenario))
        with self.lock:
            if phone.udid in self.phones:
                raise ValueError("phone already present: " + phone.udid)
            self.phones[phone.udid] = phone
        if phone.flags.get("Paired"):
            self.InterPrePair(phone)
        if phone.flags.get("USB"):
            self.Attach(phone.udid, "USB")
        if phone.flags.get("WiFi"):
            self.Attach(phone.udid, "Network")
        return phone

    def InterPrePair(self, phone):
        record = {
            "DeviceCertificate": fixture("device_cert.pem"),
            "HostCertificate": fixture("host_cert.pem"),
            "HostPrivateKey": fixture("host_key.pem"),
            "RootCertificate": fixture("root_cert.pem"),
            "RootPrivateKey": fixture("root_key.pem"),
            "HostID": PAIRED_HOST_ID,
            "SystemBUID": self.mux.buid,
            "WiFiMACAddress": phone.values.get("WiFiAddress", ""),
        }
        if phone.flags.get("EscrowBag"):
            record["EscrowBag"] = b"sim-escrow-bag-" + phone.udid.encode()
        self.mux.SavePairRecord(phone.udid, plistlib.dumps(record))
        phone.paired_hosts.add(PAIRED_HOST_ID)
        phone.host_records[PAIRED_HOST_ID] = {k: record[k] for k in ("DeviceCertificate", "HostCertificate",
                                                                     "RootCertificate")}

    def Phone(self, udid):
        with self.lock:
            phone = self.phones.get(udid)
        if phone is None:
            raise KeyError("no such phone: " + udid)
        return phone

    def Attach(self, udid, kind="USB"):
        """Plugs a present phone in again ("USB") or brings it onto the network ("Network"); returns its device id."""
        phone = self.Phone(udid)
        if kind not in ("USB", "Network"):
            raise ValueError("connection type must be USB or Network")
        if self.mux.Find(udid, kind):
            return self.mux.Find(udid, kind)[0]
        if kind == "Network":
            phone.StartNetwork()
        return self.mux.Attach(phone, kind)

    def Detach(self, udid, kind=None):
        """Unplugs a phone (one connection type, or all); its open connections are cut."""
        phone = self.Phone(udid)
        found = False
        for device_id in self.mux.Find(udid, kind):
            found = self.mux.Detach(device_id) or found
        if kind in (None, "Network"):
            phone.StopNetwork()
        return found

    def Remove(self, udid):
        self.Detach(udid)
        with self.lock:
            self.phones.pop(udid, None)

    def PostNotification(self, udid, name):
        """The phone posts a notification; returns how many observing connections it was relayed to."""
        return hub(self.Phone(udid)).Post(name)

    def PostedNotifications(self, udid):
        return list(hub(self.Phone(udid)).posted)

    def Requests(self, udid, service=None):
        """What a phone received (lockdown requests and service messages), oldest first."""
        return self.Phone(udid).Requests(service)

    # Control socket: one command per line, answered "OK ..." or "ERR ...".
    def ServeControl(self, path):
        if os.path.exists(path):
            os.unlink(path)
        self.control = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.control.bind(path)
        self.control.listen(8)
        accept_forever(self.control, self.InterControlServe)

    def InterControlServe(self, conn):
        with conn, conn.makefile("rw", encoding="utf-8", newline="\n") as stream:
            for line in stream:
                stream.write(self.Command(line) + "\n")
                stream.flush()

    def Command(self, line):
        """Runs one control command: add DIR | attach UDID [USB|Network] | detach UDID [USB|Network] |
        remove UDID | post UDID NAME | posted UDID | requests UDID [SERVICE] | root UDID | list."""
        words = line.split()
        if not words:
            return "ERR empty command"
        verb, args = words[0], words[1:]
        try:
            if verb == "add" and len(args) == 1:
                return "OK " + self.AddPhone(args[0]).udid
            if verb == "attach" and len(args) in (1, 2):
                return "OK %d" % self.Attach(*args)
            if verb == "detach" and len(args) in (1, 2):
                return "OK" if self.Detach(*args) else "ERR not attached"
            if verb == "remove" and len(args) == 1:
                self.Remove(args[0])
                return "OK"
            if verb == "post" and len(args) == 2:
                return "OK %d" % self.PostNotification(*args)
            if verb == "posted" and len(args) == 1:
                return "OK " + " ".join(self.PostedNotifications(args[0]))
            if verb == "requests" and len(args) in (1, 2):
                return "OK " + json.dumps(self.Requests(*args), default=InterJsonValue)
            if verb == "root" and len(args) == 1:
                return "OK " + self.Phone(args[0]).root
            if verb == "list" and not args:
                return "OK " + " ".join("%d:%s:%s" % (d, self.mux.devices[d][0].udid, self.mux.devices[d][1])
                                        for d in self.mux.DeviceIds() if d in self.mux.devices)
        except (KeyError, ValueError, OSError) as exc:
            return "ERR " + str(exc)
        return "ERR unknown command"
