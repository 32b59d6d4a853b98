"""The companion app on the simulated phone. It runs once "am start" starts its package (or from the start in
Wi-Fi mode) and then serves, on its phone ports (reached through adb "tcp:" streams, or directly in Wi-Fi mode):

  "msg"     POST "type=N&data=<percent-encoded>": the reply for N from the scenario's "app.json"
            ({"replies": {"40": {...} or "text"}, "default": "1"}); every request is logged to "app.log"
            as one JSON line {"path", "body", "type", "data"} (data decoded);
  "notify"  POST long poll: answers {"MsgType": N} for each "notify N" control command; the command 100
            (disconnect) ends the polls waiting then with an empty answer; "stop" ends them with no answer
            (the connection is closed); with app.json's "notifyAtOnce" true every poll is answered empty at
            once. Every poll is logged to "notify.log" ({"event": N or null, "at": when it was answered});
  "file"    downloads and uploads, and the files and media commands of "msg" (app_media.py); the phone's
            information and personal data answer their "msg" commands (app_personal.py), and so do the installed
            apps (app_apps.py).

The HTTP port also takes the Wi-Fi connect frames, as does the command port; each connection that is no HTTP
request is logged raw to "frames.log" ({"port", "hex", "at": when it was accepted}).

Control commands: "fault close|cut|hang|refuse|drip|endless|short|status CODE|redirect URL [TYPE]" arms one
fault for the next request (of that command number when given): close after reading it (a reset on a direct socket), send half
the answer and then close, never answer, refuse the connection, send the status line and headers of a 1000-byte
answer and then one byte every 0.2 s, answer without a length and send ENDLESS_BYTES (past the library's reply
cap), answer with that HTTP status, or with a 302 to that URL ("short", and "endless" and "redirect" for a
download: app_media.py); "notify N"; "stop"
ends the app; "pair HOST:PORT" (Wi-Fi mode) sends the app's pairing call, type 44 with the phone's own address, from
that address to the computer's pairing server, and answers "paired STATUS BODY".
"""

import http.client
import json
import os
import socket
import struct
import threading
import time
import urllib.parse

from app_http import head, redirect, response
from app_apps import AppApps
from app_media import AppMedia
from app_personal import AppPersonal
from phone_shell import load_json

COMPANION_PACKAGES = ("com.zentrova.orlinde", "com.zentrova.pelmora")
HTTP_PORTS = (22283, 22383)
SECOND_PORTS = (22279, 22379)
COMMAND_PORTS = (22281, 22381)
DISCONNECT = 100
MAX_REQUEST = 1024 * 1024
HANG_SECONDS = 120
ENDLESS_BYTES = 68 * 1024 * 1024


class StreamConnection:
    """An adb stream opened by the adb server for a forward."""

    def __init__(self, stream):
        self.stream = stream

    def read(self):
        return self.stream.read()

    def write(self, data):
        self.stream.write(data)

    def close(self, reset=False):
        self.stream.close()


class SocketConnection:
    """A direct TCP connection (Wi-Fi mode)."""

    def __init__(self, sock):
        self.sock = sock

    def read(self):
        try:
            return self.sock.recv(65536)
        except OSError:
            return b""

    def write(self, data):
        try:
            self.sock.sendall(data)
        except OSError:
            pass

    def close(self, reset=False):
        if reset:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()


class RequestReader:
    """HTTP/1.1 requests from a connection's chunks."""

    def __init__(self, conn, data=b""):
        self.conn = conn
        self.buffer = data

    def fill(self):
        chunk = self.conn.read()
        if not chunk:
            return False
        self.buffer += chunk
        return len(self.buffer) <= MAX_REQUEST

    def head(self):
        """(method, path, headers), or None when the connection ended first."""
        while b"\r\n\r\n" not in self.buffer:
            if not self.fill():
                return None
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        lines = head.decode("latin-1").split("\r\n")
        method, path = (lines[0].split(" ") + ["", ""])[:2]
        headers = {}
        for line in lines[1:]:
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        if headers.get("expect", "").lower() == "100-continue":
            self.conn.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        return method, path, headers

    @staticmethod
    def length(headers):
        text = headers.get("content-length", "0") or "0"
        return int(text) if text.isdigit() else 0

    def body(self, length):
        """The body of a request that fits the bound, or None."""
        while len(self.buffer) < length:
            if not self.fill():
                return None
        body, self.buffer = self.buffer[:length], self.buffer[length:]
        return body

    def copy_body(self, length, out):
        """Writes the body, however long, to the file out; False when the connection ended first."""
        while length > 0:
            if not self.buffer:
                chunk = self.conn.read()
                if not chunk:
                    return False
                self.buffer = chunk
            part, self.buffer = self.buffer[:length], self.buffer[length:]
            out.write(part)
            length -= len(part)
        return True


class CompanionApp:
    def __init__(self, scenario, running=False):
        self.scenario = scenario
        self.running = running
        self.lock = threading.Condition()
        self.faults = []
        self.events = []
        self.polls_ended = 0
        self.stops = 0
        self.media = AppMedia(self)
        self.wifi_address = None
        self.personal = AppPersonal(self, self.media)
        self.apps = AppApps(self)

    def settings(self):
        return load_json(os.path.join(self.scenario, "app.json"), {})

    def log(self, name, record):
        with self.lock, open(os.path.join(self.scenario, name), "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")

    def start(self, package):
        if package in COMPANION_PACKAGES:
            self.running = True

    def serves(self, port):
        return self.running and (port in HTTP_PORTS or port in SECOND_PORTS)

    # Control commands.
    def control_fault(self, args):
        words = args.split()
        if not words or words[0] not in ("close", "cut", "hang", "refuse", "drip", "endless", "short", "status",
                                         "redirect"):
            return "bad fault"
        fault = {"kind": words[0]}
        rest = words[1:]
        if fault["kind"] == "status":
            if not rest or not rest[0].isdigit():
                return "bad fault"
            fault["status"] = int(rest.pop(0))
        if fault["kind"] == "redirect":
            if not rest:
                return "bad fault"
            fault["location"] = rest.pop(0)
        if rest:
            fault["type"] = rest[0]
        with self.lock:
            self.faults.append(fault)
        return "fault armed"

    def control_notify(self, args):
        with self.lock:
            self.events.append(int(args))
            self.lock.notify_all()
        return "notified"

    def control_stop(self, _args):
        with self.lock:
            self.running = False
            self.stops += 1
            self.lock.notify_all()
        return "stopped"

    def control_pair(self, args):
        host, _, port = args.strip().rpartition(":")
        if not self.wifi_address or not host or not port.isdigit():
            return "bad pair"
        conn = http.client.HTTPConnection(host, int(port), timeout=10, source_address=(self.wifi_address, 0))
        try:
            conn.request("GET", "/pair?type=44&ip=" + self.wifi_address)
            reply = conn.getresponse()
            return "paired %d %s" % (reply.status, reply.read().decode("latin-1"))
        except OSError as error:
            return "pair failed: %s" % error
        finally:
            conn.close()

    def take_fault(self, kind, type_text=None):
        with self.lock:
            for fault in self.faults:
                if fault["kind"] == kind and fault.get("type") in (None, type_text):
                    self.faults.remove(fault)
                    return fault
        return None

    def refuses(self):
        """True once for an armed "refuse" fault."""
        return self.take_fault("refuse") is not None

    # Serving.
    def serve(self, conn, port, first=b""):
        reader = RequestReader(conn, first)
        request = reader.head()
        if request is None:
            conn.close()
            return
        method, path, headers = request
        if self.media.serves(method, path):
            self.media.serve(conn, reader, method, path, headers)
            conn.close()
            return
        body = reader.body(reader.length(headers))
        if body is None:
            conn.close()
            return
        if port in SECOND_PORTS:
            conn.write(response(200, b"{}"))
            conn.close()
            return
        if path.startswith("/msg"):
            self.serve_msg(conn, body)
        elif path.startswith("/notify"):
            self.serve_notify(conn)
        else:
            conn.write(response(404, b"no such service"))
            conn.close()

    def serve_msg(self, conn, body):
        fields = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True)
        type_text = fields.get("type", [""])[0]
        data = urllib.parse.unquote_to_bytes(body.decode("latin-1").partition("&data=")[2]).decode("utf-8", "replace")
        self.log("app.log", {"path": "/msg", "body": body.decode("latin-1"), "type": type_text, "data": data,
                             "size": len(body)})
        for kind in ("close", "hang"):
            if self.take_fault(kind, type_text):
                if kind == "hang":
                    while conn.read():
                        pass
                conn.close(reset=True)
                return
        fault = self.take_fault("redirect", type_text)
        if fault:
            conn.write(redirect(fault["location"]))
            conn.close()
            return
        if self.take_fault("drip", type_text):
            conn.write(head(200, 1000))
            for _ in range(1000):
                time.sleep(0.2)
                conn.write(b"x")
            conn.close()
            return
        if self.take_fault("endless", type_text):
            conn.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n")
            block = b"e" * 65536
            for _ in range(ENDLESS_BYTES // len(block)):
                conn.write(block)
            conn.close()
            return
        if type_text == str(DISCONNECT):
            with self.lock:
                self.polls_ended += 1
                self.lock.notify_all()
        settings = self.settings()
        reply = settings.get("replies", {}).get(type_text)
        for service in (self.media, self.personal, self.apps):
            if reply is None:
                reply = service.command(type_text, data)
        if reply is None:
            reply = settings.get("default", "1")
        if not isinstance(reply, str):
            reply = json.dumps(reply, separators=(",", ":"), sort_keys=True)
        fault = self.take_fault("status", type_text)
        answer = response(fault["status"] if fault else 200, reply.encode())
        if self.take_fault("cut", type_text):
            conn.write(answer[:len(answer) - len(reply) // 2])
            conn.close(reset=True)
            return
        conn.write(answer)
        conn.close()

    def serve_notify(self, conn):
        at_once = self.settings().get("notifyAtOnce") is True
        with self.lock:
            ended, stops = self.polls_ended, self.stops
            self.lock.wait_for(lambda: at_once or self.events or self.polls_ended != ended or self.stops != stops,
                               timeout=HANG_SECONDS)
            event = self.events.pop(0) if self.events and self.stops == stops else None
        self.log("notify.log", {"event": event, "at": time.monotonic()})
        if self.stops != stops:
            conn.close(reset=True)
            return
        conn.write(response(200, json.dumps({"MsgType": event}).encode() if event is not None else b""))
        conn.close()

    def serve_frames(self, conn, port, data=b"", accepted=0.0):
        while True:
            chunk = conn.read()
            if not chunk:
                break
            data += chunk
        self.log("frames.log", {"port": port, "hex": data.hex(), "at": accepted})
        conn.close()

    def listen_wifi(self, address):
        """Direct listeners on the phone's own address: the HTTP, command and second ports of both editions."""
        self.wifi_address = address
        for port in HTTP_PORTS + COMMAND_PORTS + SECOND_PORTS:
            server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            server.bind((address, port))
            server.listen(16)
            threading.Thread(target=self.accept_wifi, args=(server, port), daemon=True).start()

    def accept_wifi(self, server, port):
        while True:
            sock, _ = server.accept()
            threading.Thread(target=self.serve_wifi, args=(sock, port), daemon=True).start()

    def serve_wifi(self, sock, port):
        accepted = time.monotonic()
        conn = SocketConnection(sock)
        if self.refuses():
            conn.close(reset=True)
            return
        first = conn.read()
        if port in COMMAND_PORTS or not first[:1].isalpha():
            self.serve_frames(conn, port, first, accepted)
        else:
            self.serve(conn, port, first)
