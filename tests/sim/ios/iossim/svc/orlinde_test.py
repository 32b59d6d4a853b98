"""Test services for framed messages and DeviceLink, and a phone that refuses lockdown sessions."""
from .. import services
from ..lockdown import LockdownConnection
from ..wire import PeerClosed, recv_plist_frame


def test_log(phone):
    """What the test services received, in order (DeviceLink answers, disconnect reasons)."""
    with phone.lock:
        if not hasattr(phone, "orlinde_log"):
            phone.orlinde_log = []
        return phone.orlinde_log


class Echo(services.PlistService):
    """Answers every message with {"Echo": message}; XML replies unless the flag "EchoBinary" is set."""

    def __init__(self, phone, sock):
        super().__init__(phone, sock)
        self.binary_replies = bool(phone.flags.get("EchoBinary"))

    def Handle(self, message):
        self.Send({"Echo": message})


def serve_devicelink(phone, sock):
    """Offers the flag "DLVersion" ([major, minor], default [300, 0]), sends ready after "DLVersionsOk",
    then echoes process messages until the client disconnects."""
    service = services.PlistService(phone, sock)
    major, minor = phone.flags.get("DLVersion", [300, 0])
    log = test_log(phone)
    try:
        service.Send(["DLMessageVersionExchange", major, minor])
        answer = recv_plist_frame(sock)
        log.append(answer)
        if not (isinstance(answer, list) and len(answer) > 1 and answer[1] == "DLVersionsOk"):
            return
        service.Send(["DLMessageDeviceReady"])
        while True:
            message = recv_plist_frame(sock)
            log.append(message)
            if isinstance(message, list) and message and message[0] == "DLMessageDisconnect":
                return
            service.Send(["DLMessageProcessMessage", {"Echo": message}])
    except PeerClosed:
        return


services.register("com.orlinde.test.echo", Echo.Serve)
services.register("com.orlinde.test.devicelink", serve_devicelink)

_start_session = LockdownConnection.DoStartSession


def _start_session_unless_refused(self, request):
    if self.phone.flags.get("RefuseSession"):
        return {"Error": "SessionRefused"}
    return _start_session(self, request)


LockdownConnection.DoStartSession = _start_session_unless_refused
