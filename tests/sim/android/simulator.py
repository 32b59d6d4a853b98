#!/usr/bin/env python3
"""Simulated Android phone: speaks the adb transport protocol over TCP as an emulator does.

A real adb server reaches it with "adb connect 127.0.0.1:PORT". Prints one line when ready, runs until stopped.
"""

import argparse
import os
import socket
import struct
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from adb_transport import A_AUTH, DeviceConnection  # noqa: E402
from companion_app import CompanionApp, StreamConnection  # noqa: E402
from device_services import BackupStreams, DeviceShell, InstallSessions, Sideload  # noqa: E402
from phone_shell import load_json  # noqa: E402
from sync_service import SyncService  # noqa: E402
from usb_bus import DEFAULT_LOCATION, UsbBus  # noqa: E402

SHELL_STDIN, SHELL_STDOUT, SHELL_STDERR, SHELL_EXIT, SHELL_CLOSE_STDIN = 0, 1, 2, 3, 4
PACKET = struct.Struct("<BI")
AUTH_TOKEN, AUTH_SIGNATURE = 1, 2


class AuthGate:
    """device.json "auth": "unauthorized" (a token for every CNXN, no signature taken) or "offline" (no answer
    at all) until the "authorize" control command lets the waiting servers in."""

    def __init__(self, mode):
        self.mode = mode
        self.authorized = not mode
        self.waiting = []
        self.lock = threading.Lock()

    def admit(self, conn):
        with self.lock:
            if self.authorized:
                return True
            self.waiting.append(conn)
        if self.mode == "unauthorized":
            conn.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))
        return False

    def on_auth(self, conn, kind):
        with self.lock:
            authorized = self.authorized
        if authorized:
            conn.send_cnxn()
        elif self.mode == "unauthorized" and kind == AUTH_SIGNATURE:
            conn.send(A_AUTH, AUTH_TOKEN, 0, os.urandom(20))

    def authorize(self, _args=""):
        with self.lock:
            self.authorized = True
            waiting, self.waiting = self.waiting, []
        for conn in waiting:
            conn.send_cnxn()
        return "authorized"


class Phone:
    def __init__(self, scenario):
        self.scenario = scenario
        self.shell = DeviceShell(scenario)
        self.sync = SyncService(scenario, self.shell.root)
        self.sessions = InstallSessions(self.shell)
        self.backups = BackupStreams(self.shell)
        self.sideload = Sideload(self.shell)
        device = load_json(os.path.join(scenario, "device.json"), {})
        self.features = device.get("features", ["shell_v2", "cmd"])
        self.banner = "device::ro.product.name=%s;ro.product.model=%s;ro.product.device=%s;features=%s" % (
            device.get("product", "zentrova"), device.get("model", "Simulated"),
            device.get("device", "sim"), ",".join(self.features))
        self.ports = {int(k): v for k, v in load_json(os.path.join(scenario, "ports.json"), {}).items()}
        self.root = bool(device.get("root", False))
        self.device = device
        self.gate = AuthGate(device.get("auth", ""))
        self.app = CompanionApp(scenario)
        self.shell.app = self.app

    def open_service(self, name):
        """A handler for the service name, or None to refuse it."""
        kind, _, rest = name.partition(":")
        if kind == "shell" or kind.startswith("shell,"):
            args = kind.split(",")[1:]
            return lambda s: self.run_shell(s, rest, "v2" in args and "shell_v2" in self.features)
        if kind == "exec":
            return lambda s: self.sessions.serve(s, rest) or self.run_shell(s, rest, False)
        if kind == "sync":
            return self.sync.serve
        if kind == "backup":
            return lambda s: self.backups.backup(s, rest)
        if kind == "restore":
            return self.backups.restore
        if kind == "sideload-host":
            return lambda s: self.sideload.serve(s, rest)
        replies = {
            "reboot": "",
            "remount": "remount succeeded\n",
            "root": "adbd is already running as root\n" if self.root else "restarting adbd as root\n",
            "unroot": "restarting adbd as non root\n" if self.root else "adbd not running as root\n",
            "tcpip": "restarting in TCP mode port: %s\n" % rest,
            "usb": "restarting in USB mode\n",
        }
        if kind in replies:
            if kind == "reboot":
                self.shell.run_log("reboot" + (":" + rest if rest else ""))
            if kind == "root":
                self.root = True
            elif kind == "unroot":
                self.root = False
            return lambda s: s.write(replies[kind].encode())
        if kind == "tcp" and rest.isdigit() and self.app.serves(int(rest)):
            if self.app.refuses():
                return None
            return lambda s: self.app.serve(StreamConnection(s), int(rest))
        if kind == "tcp" and rest.isdigit() and int(rest) in self.ports:
            return lambda s: self.run_port(s, self.ports[int(rest)])
        return None

    def run_shell(self, stream, command, v2):
        out, err, code = self.shell.run(command)
        if not v2:
            stream.write(out + err)
            return
        for pid, data in ((SHELL_STDOUT, out), (SHELL_STDERR, err)):
            if data:
                stream.write(PACKET.pack(pid, len(data)) + data)
        stream.write(PACKET.pack(SHELL_EXIT, 1) + bytes([code & 0xFF]))

    def run_port(self, stream, spec):
        """A phone-side TCP service: "echo" sends back what it reads; "http" answers each request with a body."""
        kind = spec.get("kind", "echo")
        while True:
            data = stream.read()
            if not data:
                return
            if kind == "echo":
                stream.write(data)
            elif kind == "http":
                body = spec.get("body", "").encode()
                stream.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % len(body) + body)
                return


def serve_controls(stream, controls):
    """Runs one control command per line ("NAME ARGS"), printing each command's answer line."""
    for line in stream:
        name, _, args = line.strip().partition(" ")
        if not name:
            continue
        handler = controls.get(name)
        answer = handler(args) if handler else "unknown control %s" % name
        print(answer, flush=True)


def control_lines(path):
    """Lines written to a named pipe (or file), reopened whenever a writer closes it."""
    while True:
        with open(path, encoding="utf-8") as f:
            for line in f:
                yield line


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--port", type=int, default=5555, help="TCP port (0 picks a free one)")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--scenario", required=True, help="scenario folder describing the phone")
    parser.add_argument("--usb-bus", help="simulated USB bus folder that plug and unplug write the phone into")
    parser.add_argument("--usb-location", type=lambda t: int(t, 16), default=DEFAULT_LOCATION,
                        help="the phone's USB location id in hexadecimal")
    parser.add_argument("--adb-delay", type=float, default=0.0,
                        help="seconds after its USB device file appears until the phone is announced to adb")
    parser.add_argument("--control", help="named pipe for control commands (else they are read from stdin)")
    parser.add_argument("--wifi", help="the phone's own address (127.x.y.z): the companion app runs and listens there")
    args = parser.parse_args()

    phone = Phone(os.path.abspath(args.scenario))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((args.host, args.port))
    server.listen(8)
    host, port = server.getsockname()
    controls = {"authorize": phone.gate.authorize, "fault": phone.app.control_fault,
                "notify": phone.app.control_notify, "stop": phone.app.control_stop, "pair": phone.app.control_pair}
    if args.wifi:
        phone.app.running = True
        phone.app.listen_wifi(args.wifi)
    if args.usb_bus:
        bus = UsbBus(os.path.abspath(args.usb_bus), args.usb_location, "%s:%d" % (host, port), phone.device,
                     args.adb_delay)
        controls.update(plug=bus.plug, unplug=bus.unplug)
    lines = control_lines(args.control) if args.control else sys.stdin
    threading.Thread(target=serve_controls, args=(lines, controls), daemon=True).start()
    print("android simulator ready on %s:%d" % (host, port), flush=True)
    try:
        while True:
            sock, _ = server.accept()
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn = DeviceConnection(sock, phone.banner, phone.open_service, phone.gate)
            threading.Thread(target=conn.run, daemon=True).start()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
