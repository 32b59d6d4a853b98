"""Fake usbmuxd on a Unix socket speaking the plist protocol: devices, events, tunnels, pair records, BUID."""
import logging
import os
import plistlib
import socket
import struct
import threading
import time

from .phone import run_connection
from .wire import PeerClosed, accept_forever, recv_exact

log = logging.getLogger("iossim")

HEADER = struct.Struct("<IIII")  # length, version, message, tag
MSG_RESULT = 1
MSG_PLIST = 8
PLIST_VERSION = 1
RESULT_OK, RESULT_BADCOMMAND, RESULT_BADDEV, RESULT_CONNREFUSED, RESULT_BADVERSION = 0, 1, 2, 3, 6
MAX_MESSAGE = 1 << 20


class ClientConnection:
    """One client of the fake usbmuxd; a Listen client also receives device events."""

    def __init__(self, mux, sock):
        self.mux = mux
        self.sock = sock
        self.send_lock = threading.Lock()

    def Send(self, tag, value):
        data = plistlib.dumps(value, fmt=plistlib.FMT_XML)
        with self.send_lock:
            self.sock.sendall(HEADER.pack(HEADER.size + len(data), PLIST_VERSION, MSG_PLIST, tag) + data)

    def SendResult(self, tag, number):
        self.Send(tag, {"MessageType": "Result", "Number": number})

    def InterReadMessage(self):
        length, version, message, tag = HEADER.unpack(recv_exact(self.sock, HEADER.size))
        if length < HEADER.size or length > MAX_MESSAGE:
            raise PeerClosed()
        payload = recv_exact(self.sock, length - HEADER.size)
        if version != PLIST_VERSION or message != MSG_PLIST:
            # Only the plist protocol is spoken; binary clients are told so.
            with self.send_lock:
                self.sock.sendall(HEADER.pack(HEADER.size + 4, 0, MSG_RESULT, tag) + struct.pack("<I", RESULT_BADVERSION))
            return tag, None
        try:
            request = plistlib.loads(payload)
        except Exception:
            request = None
        return tag, request if isinstance(request, dict) else {}

    def Run(self):
        """Serves requests; returns the (phone, device id) a Connect turned this socket into a tunnel for."""
        while True:
            tag, request = self.InterReadMessage()
            if request is None:
                continue
            kind = request.get("MessageType")
            handler = getattr(self, "Do" + kind, None) if isinstance(kind, str) else None
            if handler is None:
                self.SendResult(tag, RESULT_BADCOMMAND)
                continue
            outcome = handler(tag, request)
            if outcome is not None:
                return outcome

    def DoListDevices(self, tag, request):
        self.Send(tag, {"DeviceList": [self.mux.AttachedMessage(d) for d in self.mux.DeviceIds()
                                       if self.mux.Listed(d)]})

    def DoListen(self, tag, request):
        self.SendResult(tag, RESULT_OK)
        self.mux.AddListener(self)
        try:
            while self.sock.recv(4096):
                pass
        finally:
            self.mux.RemoveListener(self)
        raise PeerClosed()

    def DoReadBUID(self, tag, request):
        self.Send(tag, {"BUID": self.mux.buid})

    def DoReadPairRecord(self, tag, request):
        record = self.mux.ReadPairRecord(request.get("PairRecordID"))
        if record is None:
            self.SendResult(tag, RESULT_BADDEV)
        else:
            self.Send(tag, {"PairRecordData": record})

    def DoSavePairRecord(self, tag, request):
        udid, data = request.get("PairRecordID"), request.get("PairRecordData")
        if not isinstance(udid, str) or not udid or not isinstance(data, bytes):
            self.SendResult(tag, RESULT_BADCOMMAND)
            return
        self.mux.SavePairRecord(udid, data)
        self.SendResult(tag, RESULT_OK)
        device_id = request.get("DeviceID")
        if isinstance(device_id, int) and device_id in self.mux.DeviceIds():
            self.mux.Broadcast({"MessageType": "Paired", "DeviceID": device_id})

    def DoDeletePairRecord(self, tag, request):
        found = self.mux.DeletePairRecord(request.get("PairRecordID"))
        self.SendResult(tag, RESULT_OK if found else RESULT_BADDEV)

    def DoConnect(self, tag, request):
        device_id, port = request.get("DeviceID"), request.get("PortNumber")
        if not isinstance(device_id, int) or not isinstance(port, int):
            self.SendResult(tag, RESULT_BADCOMMAND)
            return None
        phone = self.mux.PhoneFor(device_id)
        if phone is None:
            self.SendResult(tag, RESULT_BADDEV)
            return None
        port = socket.ntohs(port & 0xFFFF)
        handler = phone.OpenPort(port)
        if handler is None:
            self.SendResult(tag, RESULT_CONNREFUSED)
            return None
        self.SendResult(tag, RESULT_OK)
        return (phone, device_id, handler)


class Usbmuxd:
    def __init__(self, path, buid="00000000-0000-0000-0000-0000000051A1"):
        self.path = path
        self.buid = buid
        self.lock = threading.RLock()
        self.devices = {}  # device id -> (phone, "USB" | "Network")
        self.attached_at = {}  # device id -> monotonic time of its arrival
        self.next_id = 1
        self.pair_records = {}
        self.listeners = []
        self.tunnels = {}  # device id -> set of sockets
        self.server = None

    def Start(self):
        if os.path.exists(self.path):
            os.unlink(self.path)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(self.path)
        self.server.listen(64)
        accept_forever(self.server, self.InterServe)

    def Stop(self):
        if self.server:
            self.server.close()
            self.server = None
            try:
                os.unlink(self.path)
            except OSError:
                pass
        for device_id in self.DeviceIds():
            self.Detach(device_id)
        with self.lock:
            listeners, self.listeners = self.listeners, []
        for client in listeners:
            try:
                client.sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def InterServe(self, sock):
        try:
            outcome = ClientConnection(self, sock).Run()
        except (PeerClosed, OSError):
            sock.close()
            return
        except Exception:
            log.exception("usbmuxd client failed")
            sock.close()
            return
        phone, device_id, handler = outcome
        with self.lock:
            if device_id not in self.devices:
                sock.close()
                return
            self.tunnels.setdefault(device_id, set()).add(sock)
        run_connection(handler, phone, sock)
        with self.lock:
            self.tunnels.get(device_id, set()).discard(sock)

    # Devices
    def DeviceIds(self):
        with self.lock:
            return sorted(self.devices)

    def PhoneFor(self, device_id):
        with self.lock:
            entry = self.devices.get(device_id)
            return entry[0] if entry else None

    def Find(self, udid, connection_type=None):
        with self.lock:
            return [d for d, (p, t) in sorted(self.devices.items())
                    if p.udid == udid and (connection_type is None or t == connection_type)]

    def Listed(self, device_id):
        """False while a phone's "LookupDelay" (seconds after its arrival was announced) has not passed."""
        with self.lock:
            entry = self.devices.get(device_id)
            since = self.attached_at.get(device_id, 0)
        return bool(entry) and time.monotonic() - since >= entry[0].flags.get("LookupDelay", 0)

    def AttachedMessage(self, device_id):
        phone, kind = self.devices[device_id]
        props = {"ConnectionType": kind, "DeviceID": device_id, "SerialNumber": phone.udid}
        if kind == "USB":
            props.update({"ConnectionSpeed": 480000000, "LocationID": device_id << 16, "ProductID": 0x12A8,
                          "USBSerialNumber": phone.udid})
        else:
            address = socket.inet_aton(phone.network.address)
            props.update({"EscapedFullServiceName": phone.values.get("WiFiAddress", "") + "@fe80::1._apple-mobdev2._tcp.local.",
                          "InterfaceIndex": 1,
                          "NetworkAddress": bytes([16, socket.AF_INET, 0, 0]) + address + bytes(8)})
        return {"DeviceID": device_id, "MessageType": "Attached", "Properties": props}

    def Attach(self, phone, kind):
        with self.lock:
            device_id = self.next_id
            self.next_id += 1
            self.devices[device_id] = (phone, kind)
            self.attached_at[device_id] = time.monotonic()
            message = self.AttachedMessage(device_id)
        self.Broadcast(message)
        return device_id

    def Detach(self, device_id):
        with self.lock:
            if self.devices.pop(device_id, None) is None:
                return False
            socks = self.tunnels.pop(device_id, set())
        self.Broadcast({"MessageType": "Detached", "DeviceID": device_id})
        for sock in socks:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        return True

    # Listeners
    def AddListener(self, client):
        with self.lock:
            for device_id in sorted(self.devices):
                client.Send(0, self.AttachedMessage(device_id))
            self.listeners.append(client)

    def RemoveListener(self, client):
        with self.lock:
            if client in self.listeners:
                self.listeners.remove(client)

    def Broadcast(self, message):
        with self.lock:
            listeners = list(self.listeners)
        for client in listeners:
            try:
                client.Send(0, message)
            except OSError:
                self.RemoveListener(client)

    # Pair records
    def ReadPairRecord(self, udid):
        with self.lock:
            return self.pair_records.get(udid) if isinstance(udid, str) else None

    def SavePairRecord(self, udid, data):
        with self.lock:
            self.pair_records[udid] = data

    def DeletePairRecord(self, udid):
        with self.lock:
            return self.pair_records.pop(udid, None) is not None if isinstance(udid, str) else False
