"""lockdownd on port 62078: values, pairing, sessions and StartService, answering as a real phone does."""
import uuid

from . import hostile, services, tls, x509
from .wire import PeerClosed, plist_frame, recv_plist_frame, send_plist_frame

# Keys a phone answers before a session is running.
PUBLIC_KEYS = {
    "ActivationState", "BuildVersion", "CPUArchitecture", "DeviceClass", "DeviceColor", "DeviceName",
    "DevicePublicKey", "HardwareModel", "ProductType", "ProductVersion", "ProtocolVersion", "SerialNumber",
    "UniqueDeviceID", "WiFiAddress", "BluetoothAddress",
}


class LockdownConnection:
    def __init__(self, phone, sock):
        self.phone = phone
        self.sock = sock
        self.session_id = None
        self.host_id = None
        self.after_reply = None  # what the connection does once the reply went out (switch TLS on or off)

    def Run(self):
        while True:
            try:
                request = recv_plist_frame(self.sock)
            except PeerClosed:
                return
            self.phone.LogRequest("lockdown", request)
            if not isinstance(request, dict) or not isinstance(request.get("Request"), str):
                send_plist_frame(self.sock, {"Error": "InvalidRequest"})
                continue
            name = request["Request"]
            handler = getattr(self, "Do" + name, None)
            reply = handler(request) if handler else {"Error": "InvalidRequest"}
            reply = dict({"Request": name}, **reply)
            if not hostile.send_frame(self.phone, "lockdown", name, self.sock, plist_frame(reply), (0, 4)):
                return
            if name == "Goodbye":
                return
            after, self.after_reply = self.after_reply, None
            if after is not None and after() is False:
                return

    @staticmethod
    def InterText(request, key):
        value = request.get(key)
        return value if isinstance(value, str) and value else None

    def InterPairRecord(self, request):
        record = request.get("PairRecord")
        return record if isinstance(record, dict) else None

    def InterPairHostId(self, request):
        record = self.InterPairRecord(request)
        return self.InterText(record, "HostID") if record else None

    def InterCheckPairRecord(self, record):
        """The certificates of a Pair request as a phone checks them; None when they are not acceptable."""
        kept = {}
        for key in ("DeviceCertificate", "HostCertificate", "RootCertificate"):
            if not isinstance(record.get(key), bytes):
                return None
            kept[key] = record[key]
        try:
            root, host, device = (x509.Certificate(kept[k]) for k in ("RootCertificate", "HostCertificate",
                                                                         "DeviceCertificate"))
            own_key = x509.rsa_public_key(self.phone.values.get("DevicePublicKey", b""))
        except x509.BadCertificate:
            return None
        if not host.SignedBy(root.public_key) or not device.SignedBy(root.public_key):
            return None
        if device.public_key != own_key:
            return None
        return kept

    def DoQueryType(self, request):
        return {"Type": "com.apple.mobile.lockdown"}

    def DoGoodbye(self, request):
        return {"Result": "Success"}

    def DoGetValue(self, request):
        domain = self.InterText(request, "Domain")
        key = self.InterText(request, "Key")
        if "Key" in request and key is None:
            return {"Error": "MissingKey"}
        reply = {}
        if domain:
            reply["Domain"] = domain
        if key:
            reply["Key"] = key
        if self.session_id is None and (domain or (key and key not in PUBLIC_KEYS)):
            reply["Error"] = "MissingValue"
            return reply
        found, value = self.phone.GetValue(domain, key)
        if not found:
            reply["Error"] = "MissingValue"
            return reply
        if self.session_id is None and key is None:
            value = {k: v for k, v in value.items() if k in PUBLIC_KEYS}
        reply["Value"] = value
        return reply

    def DoSetValue(self, request):
        domain = self.InterText(request, "Domain")
        key = self.InterText(request, "Key")
        reply = {}
        if domain:
            reply["Domain"] = domain
        if key:
            reply["Key"] = key
        if self.session_id is None:
            reply["Error"] = "SessionInactive"
        elif "Value" not in request:
            reply["Error"] = "MissingValue"
        elif key is None and not isinstance(request["Value"], dict):
            reply["Error"] = "MissingKey"
        elif self.phone.flags.get("RefuseSetValue"):
            reply["Error"] = "SetProhibited"
        else:
            self.phone.SetValue(domain, key, request["Value"])
        return reply

    def DoPair(self, request):
        host_id = self.InterPairHostId(request)
        if host_id is None:
            return {"Error": "InvalidPairRecord"}
        kept = self.InterCheckPairRecord(self.InterPairRecord(request))
        if kept is None:
            return {"Error": "InvalidPairRecord"}
        refusal = self.phone.flags.get("RefusePairing")
        if refusal:
            return {"Error": refusal if isinstance(refusal, str) else "UserDeniedPairing"}
        with self.phone.lock:
            self.phone.paired_hosts.add(host_id)
            self.phone.host_records[host_id] = kept
        return {"EscrowBag": b"sim-escrow-bag-" + self.phone.udid.encode()}

    def DoValidatePair(self, request):
        host_id = self.InterPairHostId(request)
        if host_id is None:
            return {"Error": "InvalidPairRecord"}
        if host_id not in self.phone.paired_hosts:
            return {"Error": "InvalidHostID"}
        return {}

    def DoUnpair(self, request):
        host_id = self.InterPairHostId(request)
        if host_id is None:
            return {"Error": "InvalidPairRecord"}
        with self.phone.lock:
            if host_id not in self.phone.paired_hosts:
                return {"Error": "InvalidHostID"}
            self.phone.paired_hosts.discard(host_id)
            self.phone.host_records.pop(host_id, None)
        return {}

    def DoStartSession(self, request):
        host_id = self.InterText(request, "HostID")
        if host_id is None:
            return {"Error": "MissingHostID"}
        if host_id not in self.phone.paired_hosts:
            return {"Error": "InvalidHostID"}
        if self.session_id is not None:
            return {"Error": "SessionActive"}
        self.session_id = str(uuid.uuid4()).upper()
        self.host_id = host_id
        ssl = bool(self.phone.flags.get("TLS"))
        if ssl:
            self.after_reply = lambda: tls.start_server(self.phone, self.sock, host_id, "lockdown")
        return {"SessionID": self.session_id, "EnableSessionSSL": ssl}

    def DoStopSession(self, request):
        session_id = self.InterText(request, "SessionID")
        if session_id is None:
            return {"Error": "MissingSessionID"}
        if self.session_id is None:
            return {"Error": "SessionInactive"}
        if session_id != self.session_id:
            return {"Error": "InvalidSessionID"}
        self.session_id = None
        self.after_reply = self.sock.StopTls
        return {}

    def DoStartService(self, request):
        name = self.InterText(request, "Service")
        if name is None:
            return {"Error": "MissingService"}
        if self.session_id is None:
            return {"Service": name, "Error": "SessionInactive"}
        if services.needs_escrow(name) and request.get("EscrowBag") != b"sim-escrow-bag-" + self.phone.udid.encode():
            return {"Service": name, "Error": "EscrowLocked"}
        port = self.phone.StartService(name, self.host_id)
        if port is None:
            return {"Service": name, "Error": "InvalidService"}
        return {"Service": name, "Port": port, "EnableServiceSSL": self.phone.ServiceTls(name)}


def serve_lockdown(phone, sock):
    LockdownConnection(phone, sock).Run()
