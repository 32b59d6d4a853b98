"""A simulated iPhone: its lockdown state, its service ports and its optional network presence."""
import copy
import logging
import os
import random
import socket
import threading

from . import services, tls
from .scenario import Scenario
from .wire import accept_forever

log = logging.getLogger("iossim")

LOCKDOWN_PORT = 62078
FIRST_SERVICE_PORT = 49152


def run_connection(handler, phone, sock):
    """Runs one connection's handler on a channel that can switch to TLS; any fault in it ends that connection
    only."""
    try:
        handler(phone, tls.Channel(sock))
    except Exception:  # a broken request must never stop the simulator
        log.exception("connection handler failed")
    finally:
        try:
            sock.close()
        except OSError:
            pass


class NetworkPresence:
    """The phone seen over Wi-Fi: TCP listeners on its own loopback address for lockdown and started services."""

    def __init__(self, phone, address):
        self.phone = phone
        self.address = address
        self.listeners = {}
        self.conns = set()
        self.lock = threading.Lock()
        self.closed = False
        self.Listen(LOCKDOWN_PORT)

    def Listen(self, port):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        sock.bind((self.address, port))
        sock.listen(8)
        port = sock.getsockname()[1]
        with self.lock:
            self.listeners[port] = sock
        accept_forever(sock, lambda conn: self.InterConnection(conn, port))
        return port

    def InterConnection(self, conn, port):
        handler = self.phone.OpenPort(port)
        if handler is None:
            conn.close()
            return
        with self.lock:
            self.conns.add(conn)
        run_connection(handler, self.phone, conn)
        with self.lock:
            self.conns.discard(conn)

    def Unlisten(self, port):
        with self.lock:
            sock = self.listeners.pop(port, None)
        if sock:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            sock.close()

    def Close(self):
        for port in list(self.listeners):
            self.Unlisten(port)
        with self.lock:
            conns = list(self.conns)
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Phone:
    """Phone-wide state shared by all its connections."""

    def __init__(self, scenario):
        if not isinstance(scenario, Scenario):
            scenario = Scenario(scenario)
        self.scenario = scenario
        self.udid = scenario.udid
        self.flags = scenario.flags
        self.root = scenario.root
        self.lock = threading.RLock()
        self.values = copy.deepcopy(scenario.values)
        self.domains = copy.deepcopy(scenario.domains)
        self.paired_hosts = set()
        self.host_records = {}  # host id -> the certificates of its pair record the phone keeps
        self.pending_ports = {}
        self.next_port = FIRST_SERVICE_PORT
        self.network = None
        self.notifications = None  # set by the notification proxy module
        self.started_services = []  # names in the order StartService handed them out
        self.requests = []  # (service, message) in the order the phone received them
        self.power_requests = []  # "Restart", "Shutdown", "Sleep" as the diagnostics relay was asked
        self.image_mounted = bool(scenario.flags.get("DeveloperImageMounted"))
        self.mounted_images = []  # (mount path, image size) of each mount
        self.hostile_used = {}  # replies each "Hostile" rule has spoiled
        self.sync_stores = {}  # data class -> its records on the phone (iossim/svc/mobilesync.py)
        self.hangups = []  # services whose computer closed the connection, in order (iossim/svc/file_relay.py)

    def LogRequest(self, service, message):
        with self.lock:
            self.requests.append((service, copy.deepcopy(message)))

    def Requests(self, service=None):
        """What the phone received, oldest first; only one service's messages when named."""
        with self.lock:
            return [m for s, m in self.requests if service is None or s == service]

    def Version(self):
        """ProductVersion as a tuple of numbers, e.g. (9, 3, 5); (0,) when it is not a dotted number."""
        text = self.values.get("ProductVersion", "")
        try:
            return tuple(int(part) for part in text.split("."))
        except (AttributeError, ValueError):
            return (0,)

    def AppFolder(self, bundle_id):
        """The container folder of an installed app (apps/<id>/ of the scenario), or None."""
        apps = os.path.join(self.scenario.folder, "apps")
        if not isinstance(bundle_id, str) or bundle_id in ("", ".", "..") or "/" in bundle_id:
            return None
        folder = os.path.join(apps, bundle_id)
        return folder if os.path.isdir(folder) else None

    # Network presence
    def StartNetwork(self):
        if self.network is None:
            address = self.scenario.network_address or "127.%d.%d.%d" % (
                random.randint(100, 250), random.randint(0, 255), random.randint(1, 254))
            self.network = NetworkPresence(self, address)
        return self.network.address

    def StopNetwork(self):
        if self.network is not None:
            self.network.Close()
            self.network = None

    # Ports
    def ServiceTls(self, name):
        """Whether a service runs over TLS on this phone."""
        return bool(self.flags.get("TLS")) and name in self.flags.get("TLSServices", [])

    def StartService(self, name, host_id=None):
        """Opens a port for a service; returns it, or None when the phone does not offer that service. A service
        that runs over TLS first runs the handshake with the certificates of the session's host."""
        handler = services.lookup(self, name)
        if handler is None or name in self.flags.get("DisabledServices", []):
            return None
        refusals = self.flags.get("RefuseServiceStarts", {})
        if refusals.get(name, 0) > 0:
            refusals[name] -= 1
            return None
        if self.ServiceTls(name):
            handler = tls.service_handler(handler, host_id, name)
        with self.lock:
            if self.network is not None:
                port = self.network.Listen(0)
            else:
                port = self.next_port
                self.next_port = FIRST_SERVICE_PORT + (self.next_port - FIRST_SERVICE_PORT + 1) % 16000
            self.pending_ports[port] = handler
            self.started_services.append(name)
        return port

    def OpenPort(self, port):
        """The handler for a connection to a port: lockdown always, an app's fixed port while it listens, a started
        service once."""
        if port == LOCKDOWN_PORT:
            from .lockdown import serve_lockdown
            return serve_lockdown
        fixed = services.open_fixed_port(self, port)
        if fixed is not None:
            return fixed
        with self.lock:
            handler = self.pending_ports.pop(port, None)
            if handler is not None and self.network is not None:
                self.network.Unlisten(port)
            return handler

    # Lockdown values
    def GetValue(self, domain, key):
        """Returns (found, value) for a key or a whole domain (key None)."""
        with self.lock:
            table = self.values if not domain else self.domains.get(domain)
            if table is None:
                return (False, None)
            if key is None:
                return (True, copy.deepcopy(table))
            if key not in table:
                return (False, None)
            return (True, copy.deepcopy(table[key]))

    def SetValue(self, domain, key, value):
        with self.lock:
            if not domain:
                if key is None:
                    self.values.update(value)
                else:
                    self.values[key] = value
            else:
                table = self.domains.setdefault(domain, {})
                if key is None:
                    table.update(value)
                else:
                    table[key] = value
