"""TLS on a phone's connections: a socket-like channel that runs plain or TLS and can switch back, and the
phone's server side with the pair record's certificates (the host certificate of the record is required)."""
import os
import ssl
import tempfile
import time
import warnings

from . import x509
from .scenario import fixture

ALERT_RECORD = 0x15
HANDSHAKE_FAILURE, BAD_CERTIFICATE = 40, 42
RECORD_VERSIONS = {"TLSv1": b"\x03\x01", "TLSv1.1": b"\x03\x02"}
# How long the phone waits on a computer that stops in the middle of a handshake.
HANDSHAKE_WAIT = 30.0


def alert(version, description):
    """A fatal alert record in plain text, as sent before the phone's Finished."""
    return bytes([ALERT_RECORD]) + RECORD_VERSIONS.get(version, b"\x03\x03") + bytes([0, 2, 2, description])


class HandshakeFailed(Exception):
    """The TLS handshake did not complete; the connection is over."""


class Channel:
    """A connection as services see it: recv/sendall/settimeout/shutdown/close, in plain text until StartTls and
    again after StopTls. Other socket methods go to the socket underneath."""

    def __init__(self, sock):
        self.sock = sock
        self.tls = None
        self.incoming = None
        self.outgoing = None
        self.closing = False  # StopTls was asked: the peer's close_notify, if it sends one, is read first
        self.buffer = b""  # plain bytes that came behind the last TLS record

    def __getattr__(self, name):
        return getattr(self.sock, name)

    # Plain and TLS I/O
    def recv(self, size):
        if self.closing:
            self.InterFinishClose()
        if self.buffer:
            data, self.buffer = self.buffer[:size], self.buffer[size:]
            return data
        if self.tls is None:
            return self.sock.recv(size)
        while True:
            try:
                return self.tls.read(size)
            except ssl.SSLWantReadError:
                if not self.InterFill():
                    return b""
            except (ssl.SSLZeroReturnError, ssl.SSLEOFError):
                return b""
            except ssl.SSLError:
                return b""  # a broken record ends the connection like a hang-up

    def sendall(self, data):
        if self.tls is None:
            self.sock.sendall(data)
            return
        self.tls.write(data)
        self.InterFlush()

    def send(self, data):
        self.sendall(data)
        return len(data)

    def InterFlush(self):
        data = self.outgoing.read()
        if data:
            self.sock.sendall(data)

    def InterFill(self):
        """Moves what the peer sent into the TLS layer; False once the peer is gone."""
        try:
            data = self.sock.recv(65536)
        except OSError:
            data = b""
        if not data:
            self.incoming.write_eof()
            return False
        self.incoming.write(data)
        return True

    # Switching
    def StartTls(self, context, server_side=True, fault=None, accept=None):
        """Runs the handshake; raises HandshakeFailed (after sending the alert that says why) when it fails.
        fault: "stall" (read the hello, answer nothing), "half" (send half the first answer), "alert" (answer a
        handshake_failure alert): the phone then waits for the computer to hang up; "close" (the whole first
        answer, then the phone hangs up). accept(tls): checked before
        the phone's last handshake message goes out; False answers a bad_certificate alert instead."""
        self.incoming, self.outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
        tls = context.wrap_bio(self.incoming, self.outgoing, server_side=server_side)
        previous = self.sock.gettimeout()
        self.sock.settimeout(HANDSHAKE_WAIT if previous is None else min(previous, HANDSHAKE_WAIT))
        try:
            if fault:
                self.InterFault(tls, fault)
                raise HandshakeFailed(fault)
            while True:
                try:
                    tls.do_handshake()
                    break
                except ssl.SSLWantReadError:
                    self.InterFlush()
                    if not self.InterFill():
                        raise HandshakeFailed("peer closed")
            if accept is not None and not accept(tls):
                self.outgoing.read()  # the phone's Finished never goes out
                self.sock.sendall(alert(tls.version(), BAD_CERTIFICATE))
                raise HandshakeFailed("not the paired host's certificate")
            self.InterFlush()
        except (ssl.SSLError, OSError) as exc:
            try:
                self.InterFlush()  # the alert the TLS layer made
            except OSError:
                pass
            raise HandshakeFailed(str(exc)) from exc
        finally:
            try:
                self.sock.settimeout(previous)
            except OSError:
                pass
        self.tls = tls
        self.closing = False
        return tls

    def InterFault(self, tls, fault):
        if not self.InterFill():
            return
        if fault in ("half", "close"):
            try:
                tls.do_handshake()
            except ssl.SSLError:
                pass
            answer = self.outgoing.read()
            if fault == "close":  # the whole first answer, then the phone hangs up while the computer writes
                self.sock.sendall(answer)
                return
            self.sock.sendall(answer[:max(1, len(answer) // 2)])
        elif fault == "alert":
            self.sock.sendall(alert(None, HANDSHAKE_FAILURE))
        deadline = time.monotonic() + HANDSHAKE_WAIT
        try:
            while time.monotonic() < deadline and self.sock.recv(65536):
                pass
        except OSError:
            pass

    def StopTls(self, notify=False):
        """Back to plain text. The phone (notify False) sends no close_notify, as the computer reads plain text
        next, and reads the computer's one if it comes; a computer (notify True) sends its close_notify."""
        if self.tls is None:
            return
        if not notify:
            self.closing = True
            return
        try:
            self.tls.unwrap()
        except ssl.SSLWantReadError:
            pass
        self.InterFlush()
        self.tls = None

    def InterFinishClose(self):
        self.closing = False
        pending = self.incoming.read() if self.incoming.pending else b""
        if not pending:
            pending = self.sock.recv(65536)
        if pending[:1] == bytes([ALERT_RECORD]):
            self.incoming.write(pending)
            try:
                while self.tls.read(65536):  # empty at the close_notify
                    pass
            except ssl.SSLWantReadError:
                pass  # the computer stopped before its close_notify was whole
            except ssl.SSLError:  # a broken record ends TLS too
                pass
            pending = self.incoming.read() if self.incoming.pending else b""
        self.buffer += pending
        self.tls = None


def _temp_pem(*parts):
    handle, path = tempfile.mkstemp(prefix="iossim-tls-", suffix=".pem")
    with os.fdopen(handle, "wb") as f:
        for part in parts:
            f.write(part if part.endswith(b"\n") else part + b"\n")
    return path


def minimum_version(phone):
    """The oldest TLS a phone takes: flag "TLSMinimum" ("1.0" or "1.2"), else 1.0 before iOS 10 and 1.2 from it."""
    chosen = phone.flags.get("TLSMinimum") or ("1.0" if phone.Version() < (10,) else "1.2")
    return ssl.TLSVersion.TLSv1 if chosen == "1.0" else ssl.TLSVersion.TLSv1_2


def server_context(record, minimum):
    """The phone's TLS side for one paired host: its record's device certificate with the phone's key; the
    computer's certificate must be the record's root or host certificate (trusted as they are: host certificates
    without names look self-signed) or signed by the root. At most TLS 1.2, as phones speak it."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    with warnings.catch_warnings():  # TLS 1.0 is deprecated, and what phones before iOS 10 take
        warnings.simplefilter("ignore", DeprecationWarning)
        context.minimum_version = minimum
    context.maximum_version = ssl.TLSVersion.TLSv1_2
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    path = _temp_pem(record["DeviceCertificate"], fixture("device_key.pem"))
    try:
        context.load_cert_chain(path)
    finally:
        os.unlink(path)
    context.verify_mode = ssl.CERT_REQUIRED
    context.verify_flags |= ssl.VERIFY_X509_PARTIAL_CHAIN
    for key in ("RootCertificate", "HostCertificate"):
        context.load_verify_locations(cadata=record[key].decode("ascii", "replace"))
    return context


def client_context(host_cert, host_key):
    """A computer's TLS side with a pair record's host certificate and key (tests)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    context.set_ciphers("DEFAULT:@SECLEVEL=0")
    if host_cert and host_key:
        path = _temp_pem(host_cert, host_key)
        try:
            context.load_cert_chain(path)
        finally:
            os.unlink(path)
    return context


def start_server(phone, channel, host_id, where):
    """Runs the phone's side of the handshake for a paired host; False (the connection is over) when it fails or
    the computer showed another certificate than its pair record's."""
    with phone.lock:
        record = phone.host_records.get(host_id) if host_id in phone.paired_hosts else None
        fault = phone.flags.get("TLSFaults", {}).get(where)
    if record is None:
        return False
    try:
        with phone.lock:
            context = record.get("context")
            if context is None:
                context = record["context"] = server_context(record, minimum_version(phone))
        channel.StartTls(context, fault=fault, accept=lambda t: InterShowsRecord(t, record))
    except (HandshakeFailed, ssl.SSLError, OSError, ValueError) as exc:
        phone.LogRequest("tls", {"Where": where, "Failed": str(exc)})
        return False
    phone.LogRequest("tls", {"Where": where, "Version": channel.tls.version()})
    return True


def InterShowsRecord(tls, record):
    """Whether the computer showed its pair record's host certificate (or the record's root certificate, which
    libimobiledevice shows)."""
    try:
        expected = {x509.pem_body(record["HostCertificate"]), x509.pem_body(record["RootCertificate"])}
    except x509.BadCertificate:
        return False
    return tls.getpeercert(binary_form=True) in expected


def service_handler(handler, host_id, where):
    """A service handler that first runs the phone's TLS side for the session's host."""
    def serve(phone, channel):
        if start_server(phone, channel, host_id, where):
            handler(phone, channel)
    return serve
