"""adb transport protocol of a device: message framing, CNXN, and OPEN/OKAY/WRTE/CLSE streams."""

import queue
import struct
import threading

A_SYNC = 0x434E5953
A_CNXN = 0x4E584E43
A_OPEN = 0x4E45504F
A_OKAY = 0x59414B4F
A_CLSE = 0x45534C43
A_WRTE = 0x45545257
A_AUTH = 0x48545541

A_VERSION_MIN = 0x01000000
A_VERSION_SKIP_CHECKSUM = 0x01000001  # from this version on, neither side fills in or checks data checksums
A_VERSION = A_VERSION_SKIP_CHECKSUM
MAX_PAYLOAD = 1024 * 1024
HEADER = struct.Struct("<6I")


def read_exactly(sock, n):
    data = bytearray(n)
    view = memoryview(data)
    got = 0
    while got < n:
        count = sock.recv_into(view[got:])
        if not count:
            raise EOFError
        got += count
    return bytes(data)


class Stream:
    """One open stream; the service thread writes with write() and reads what the server sends with read()."""

    def __init__(self, conn, local_id, remote_id):
        self.conn = conn
        self.local_id = local_id
        self.remote_id = remote_id
        self.incoming = queue.Queue()
        self.acked = threading.Semaphore(0)
        self.closed = False

    def write(self, data):
        for i in range(0, len(data), self.conn.max_payload):
            if self.closed:
                return False
            self.conn.send(A_WRTE, self.local_id, self.remote_id, data[i:i + self.conn.max_payload])
            self.acked.acquire()
        return not self.closed

    def read(self):
        """Next bytes from the server; b"" once the stream is closed."""
        return self.incoming.get()

    def close(self):
        if not self.closed:
            self.closed = True
            self.conn.send(A_CLSE, self.local_id, self.remote_id)
            self.conn.forget(self.local_id)

    def on_closed(self):
        self.closed = True
        self.incoming.put(b"")
        self.acked.release()


class DeviceConnection:
    """Serves one transport connection from an adb server; open_service(name) gives a handler(stream) or None.

    A gate, when given, decides whether the server's CNXN is answered (gate.admit(conn)) and hears the
    server's AUTH messages (gate.on_auth(conn, kind)); it answers with conn.send_cnxn() once it lets the
    server in.
    """

    def __init__(self, sock, banner, open_service, gate=None):
        self.sock = sock
        self.banner = banner
        self.open_service = open_service
        self.gate = gate
        self.send_lock = threading.Lock()
        self.streams = {}
        self.streams_lock = threading.Lock()
        self.next_id = 1
        self.max_payload = MAX_PAYLOAD
        self.version = A_VERSION_MIN  # until the server's CNXN tells its own

    def send(self, command, arg0, arg1, data=b""):
        check = sum(data) & 0xFFFFFFFF if self.version < A_VERSION_SKIP_CHECKSUM else 0
        header = HEADER.pack(command, arg0, arg1, len(data), check, command ^ 0xFFFFFFFF)
        with self.send_lock:
            try:
                self.sock.sendall(header + data)
            except OSError:
                pass

    def send_cnxn(self):
        self.send(A_CNXN, A_VERSION, MAX_PAYLOAD, self.banner.encode())

    def forget(self, local_id):
        with self.streams_lock:
            self.streams.pop(local_id, None)

    def run(self):
        try:
            while True:
                command, arg0, arg1, length, _check, _magic = HEADER.unpack(read_exactly(self.sock, HEADER.size))
                data = read_exactly(self.sock, length) if length else b""
                self.handle(command, arg0, arg1, data)
        except (EOFError, OSError):
            pass
        finally:
            with self.streams_lock:
                streams = list(self.streams.values())
                self.streams.clear()
            for s in streams:
                s.on_closed()
            self.sock.close()

    def handle(self, command, arg0, arg1, data):
        if command == A_CNXN:
            self.max_payload = max(1024, min(arg1, MAX_PAYLOAD))
            self.version = max(A_VERSION_MIN, min(arg0, A_VERSION))
            if self.gate is None or self.gate.admit(self):
                self.send_cnxn()
        elif command == A_AUTH:
            if self.gate is not None:
                self.gate.on_auth(self, arg0)
        elif command == A_OPEN:
            with self.streams_lock:
                local_id = self.next_id
                self.next_id += 1
                stream = Stream(self, local_id, arg0)
                self.streams[local_id] = stream
            name = data.rstrip(b"\0").decode("utf-8", "replace")
            threading.Thread(target=self.run_service, args=(stream, name), daemon=True).start()
        elif command == A_OKAY:
            stream = self.lookup(arg1)
            if stream is not None:
                stream.acked.release()
        elif command == A_WRTE:
            stream = self.lookup(arg1)
            if stream is not None:
                self.send(A_OKAY, arg1, arg0)
                stream.incoming.put(data)
        elif command == A_CLSE:
            stream = self.lookup(arg1)
            if stream is not None:
                self.forget(arg1)
                stream.on_closed()

    def lookup(self, local_id):
        with self.streams_lock:
            return self.streams.get(local_id)

    def run_service(self, stream, name):
        handler = self.open_service(name)
        if handler is None:
            self.forget(stream.local_id)
            stream.closed = True
            self.send(A_CLSE, 0, stream.remote_id)
            return
        self.send(A_OKAY, stream.local_id, stream.remote_id)
        try:
            handler(stream)
        except Exception as exc:  # a broken service must not take the phone down
            print("service %r failed: %r" % (name, exc), flush=True)
        stream.close()
