"""Socket helpers shared by the simulated services: exact reads and length-framed property lists."""
import plistlib
import struct
import threading

MAX_FRAME = 64 * 1024 * 1024


class PeerClosed(Exception):
    """The peer closed the connection or sent something we cannot frame."""


def recv_exact(sock, size):
    chunks = []
    while size > 0:
        chunk = sock.recv(min(size, 1 << 20))
        if not chunk:
            raise PeerClosed()
        chunks.append(chunk)
        size -= len(chunk)
    return b"".join(chunks)


def recv_plist_frame(sock):
    """Reads a 4-byte big-endian length and that many bytes; returns the parsed plist (None for an empty frame)."""
    (size,) = struct.unpack(">I", recv_exact(sock, 4))
    if size > MAX_FRAME:
        raise PeerClosed()
    if size == 0:
        return None
    data = recv_exact(sock, size)
    try:
        return plistlib.loads(data)
    except Exception as exc:  # malformed plist from the client
        raise PeerClosed() from exc


def plist_frame(value, binary=False):
    fmt = plistlib.FMT_BINARY if binary else plistlib.FMT_XML
    data = plistlib.dumps(value, fmt=fmt, sort_keys=False)
    return struct.pack(">I", len(data)) + data


def send_plist_frame(sock, value, binary=False):
    sock.sendall(plist_frame(value, binary))


def accept_forever(listener, on_connection):
    """Accepts connections until the listener closes; each one is handled on its own thread."""
    def loop():
        while True:
            try:
                conn, _ = listener.accept()
            except (OSError, AttributeError):
                return
            threading.Thread(target=on_connection, args=(conn,), daemon=True).start()
    threading.Thread(target=loop, daemon=True).start()
