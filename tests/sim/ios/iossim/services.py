"""Service framework: lockdown's StartService opens a port whose first connection runs the service's handler."""
from . import hostile
from .wire import PeerClosed, plist_frame, recv_plist_frame

# Service name -> (handler(phone, sock), available(phone) -> bool)
_REGISTRY = {}
_ESCROW = set()  # services lockdown starts only with the pair record's escrow bag
_PORTS = {}  # fixed phone port -> opener(phone): the connection's handler, or None to refuse it


def register(name, handler, available=None, escrow=False):
    """Registers a service; handler(phone, sock) owns the connection until it returns."""
    _REGISTRY[name] = (handler, available or (lambda phone: True))
    if escrow:
        _ESCROW.add(name)
    if isinstance(getattr(handler, "__self__", None), type):
        handler.__self__.service_name = name


def register_port(port, opener):
    """A fixed port that apps on the phone listen on, reached by usbmuxd's Connect as lockdown is."""
    _PORTS[port] = opener


def open_fixed_port(phone, port):
    """The handler for a connection to a fixed port, or None."""
    opener = _PORTS.get(port)
    return opener(phone) if opener else None


def needs_escrow(name):
    return name in _ESCROW


def lookup(phone, name):
    """The handler for a service this phone offers, or None."""
    entry = _REGISTRY.get(name)
    if entry is None or not entry[1](phone):
        return None
    return entry[0]


class ReplyNotSent(PeerClosed):
    """A reply did not go out: the computer hung up first, or the reply was spoiled on purpose."""


class PlistService:
    """A service speaking 4-byte big-endian framed property lists; subclasses implement Handle(message)."""

    binary_replies = False
    service_name = ""  # set by register(); names the service in the phone's request log

    def __init__(self, phone, sock):
        self.phone = phone
        self.sock = sock

    def Send(self, value):
        frame = plist_frame(value, binary=self.binary_replies)
        if not hostile.send_frame(self.phone, self.service_name, None, self.sock, frame, (0, 4)):
            raise ReplyNotSent()

    def Handle(self, message):
        raise NotImplementedError

    def Run(self):
        while True:
            try:
                message = recv_plist_frame(self.sock)
                self.phone.LogRequest(self.service_name, message)
                if self.Handle(message) is False:
                    return
            except ReplyNotSent:
                self.InterLogRest()
                return
            except PeerClosed:
                return

    def InterLogRest(self):
        """The messages a computer sent before it hung up without reading the reply: read and logged."""
        try:
            while True:
                self.phone.LogRequest(self.service_name, recv_plist_frame(self.sock))
        except (PeerClosed, OSError):
            pass

    @classmethod
    def Serve(cls, phone, sock):
        cls(phone, sock).Run()


class DeviceLinkService(PlistService):
    """A DeviceLink service: offers its version first, answers "DLVersionsOk" with ready, ends on a disconnect or a
    malformed message, and hands every other message to HandleMessage(kind, message)."""

    binary_replies = True
    dl_version = (300, 0)

    def Run(self):
        try:
            self.Send(["DLMessageVersionExchange", self.dl_version[0], self.dl_version[1]])
        except PeerClosed:
            return
        super().Run()

    def Handle(self, message):
        if not isinstance(message, list) or not message or not isinstance(message[0], str):
            return False
        kind = message[0]
        if kind == "DLMessageVersionExchange":
            if len(message) < 2 or message[1] != "DLVersionsOk":
                return False
            self.Send(["DLMessageDeviceReady"])
            return None
        if kind == "DLMessageDisconnect":
            return False
        return self.HandleMessage(kind, message)

    def HandleMessage(self, kind, message):
        raise NotImplementedError
