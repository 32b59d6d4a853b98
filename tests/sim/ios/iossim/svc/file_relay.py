"""com.apple.mobile.file_relay: a request for sources answered with a status and, once acknowledged, the sources'
files as a gzip of a cpio archive that mirrors the phone's folders.

Scenario data (Services "FileRelay"): "Status", the status text answered ("Acknowledged" by default, any other text
as given); "Reply", a whole answer sent instead (a dictionary without "Status", {"Error": "InvalidSource"}, ...).
When the computer hangs up the service is added to phone.hangups."""
import socket

from .. import cpio, services

HANG_UP_WAIT = 30
# The phone folders each source packs.
SOURCES = {
    "UserDatabases": ["var/mobile/Library/AddressBook", "var/mobile/Library/Calendar",
                      "var/mobile/Library/CallHistoryDB", "var/mobile/Library/SMS", "var/mobile/Library/Notes"],
}


class FileRelay(services.PlistService):
    def Handle(self, message):
        config = self.phone.scenario.services.get("FileRelay", {})
        sources = message.get("Sources") if isinstance(message, dict) else None
        if not isinstance(sources, list) or not sources:
            self.Send({"Error": "InvalidRequest"})
        elif "Reply" in config:
            self.Send(config["Reply"])
        elif any(s not in SOURCES for s in sources):
            self.Send({"Error": "InvalidSource"})
        else:
            status = config.get("Status", "Acknowledged")
            self.Send({"Status": status})
            if status.lower() == "acknowledged":
                self.SendArchive(sources)
        self.WaitForHangUp()
        return False

    def SendArchive(self, sources):
        entries = []
        for source in sources:
            entries += cpio.tree_entries(self.phone.root, SOURCES[source])
        try:
            self.sock.sendall(cpio.gzip_archive(entries))
        except OSError:
            pass  # the computer did not take the data

    def WaitForHangUp(self):
        """Reads until the computer closes the connection (at most HANG_UP_WAIT seconds)."""
        self.sock.settimeout(HANG_UP_WAIT)
        try:
            while self.sock.recv(65536):
                pass
        except socket.timeout:
            return
        except OSError:
            pass
        with self.phone.lock:
            self.phone.hangups.append(self.service_name)


services.register("com.apple.mobile.file_relay", FileRelay.Serve)
