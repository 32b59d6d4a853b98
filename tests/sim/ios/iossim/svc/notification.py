"""com.apple.mobile.notification_proxy: observers, posts and relays shared by all of a phone's connections."""
import threading

from .. import services
from ..wire import send_plist_frame


class NotificationHub:
    """Phone-wide notification centre; also records what clients posted."""

    def __init__(self):
        self.lock = threading.Lock()
        self.observers = {}  # connection -> set of names
        self.posted = []

    def Observe(self, conn, name):
        with self.lock:
            self.observers.setdefault(conn, set()).add(name)

    def Forget(self, conn):
        with self.lock:
            self.observers.pop(conn, None)

    def Post(self, name, from_client=False):
        """Relays a notification to every connection observing it; returns how many were told."""
        with self.lock:
            if from_client:
                self.posted.append(name)
            targets = [c for c, names in self.observers.items() if name in names]
        for conn in targets:
            conn.Relay(name)
        return len(targets)


def hub(phone):
    with phone.lock:
        if phone.notifications is None:
            phone.notifications = NotificationHub()
        return phone.notifications


class NotificationProxy(services.PlistService):
    def __init__(self, phone, sock):
        super().__init__(phone, sock)
        self.hub = hub(phone)
        self.send_lock = threading.Lock()

    def Send(self, value):
        with self.send_lock:
            send_plist_frame(self.sock, value)

    def Relay(self, name):
        try:
            self.Send({"Command": "RelayNotification", "Name": name})
        except OSError:
            self.hub.Forget(self)

    def Run(self):
        try:
            super().Run()
        finally:
            self.hub.Forget(self)

    def Handle(self, message):
        if not isinstance(message, dict):
            return None
        command, name = message.get("Command"), message.get("Name")
        if command == "Shutdown":
            self.Send({"Command": "ProxyDeath"})
            return False
        if not isinstance(name, str) or not name:
            return None
        if command == "ObserveNotification":
            self.hub.Observe(self, name)
        elif command == "PostNotification":
            self.hub.Post(name, from_client=True)
        return None


services.register("com.apple.mobile.notification_proxy", NotificationProxy.Serve)
