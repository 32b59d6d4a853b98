"""Shared test fixture: a simulator on a private socket, tools run against it, and a raw protocol client."""
import os
import plistlib
import shutil
import socket
import struct
import subprocess
import tempfile
import unittest

from iossim import PAIRED_HOST_ID, Simulator, tls, write_scenario
from iossim.scenario import fixture
from iossim.wire import recv_exact, recv_plist_frame, send_plist_frame

CLIENT = os.environ.get("IOS_SIM_CLIENT", "")


class SimTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="iossim-")
        self.sim = Simulator(os.path.join(self.tmp, "usbmuxd.sock")).Start()
        self.env = dict(os.environ, USBMUXD_SOCKET_ADDRESS="UNIX:" + self.sim.socket_path)

    def tearDown(self):
        self.sim.Stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def AddPhone(self, udid, **kwargs):
        """Writes a scenario folder named after the phone and attaches it."""
        folder = write_scenario(os.path.join(self.tmp, udid), udid, **kwargs)
        return self.sim.AddPhone(folder)

    def Run(self, *argv, timeout=20):
        """Runs a tool with the simulator's socket; returns (exit code, stdout, stderr)."""
        proc = subprocess.run(list(argv), env=self.env, capture_output=True, text=True, timeout=timeout)
        return proc.returncode, proc.stdout, proc.stderr

    def Start(self, *argv):
        proc = subprocess.Popen(list(argv), env=self.env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.addCleanup(proc.stdout.close)
        return proc

    def Service(self, udid, name):
        """A raw connection to a service of a paired phone (lockdown session, StartService, tunnel to the port)."""
        device_id = self.sim.mux.Find(udid)[0]
        lockdown = MuxClient(self.sim.socket_path)
        self.addCleanup(lockdown.close)
        self.assertEqual(lockdown.Connect(device_id, 62078), 0)
        lockdown.Lockdown({"Request": "StartSession", "HostID": PAIRED_HOST_ID, "SystemBUID": self.sim.mux.buid})
        reply = lockdown.Lockdown({"Request": "StartService", "Service": name})
        self.assertIn("Port", reply, reply)
        service = MuxClient(self.sim.socket_path)
        self.addCleanup(service.close)
        self.assertEqual(service.Connect(device_id, reply["Port"]), 0)
        if reply.get("EnableServiceSSL"):
            service.StartTls()
        return service

    def Client(self, *args, timeout=30):
        if not CLIENT:
            self.skipTest("IOS_SIM_CLIENT is not set")
        return self.Run(CLIENT, *args, timeout=timeout)


class MuxClient:
    """A raw usbmuxd client for protocol-level checks. Lockdown sessions and services switch to TLS as the phone
    asks, with the certificate of the pre-made pair record."""

    def __init__(self, path):
        raw = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        raw.settimeout(10)
        raw.connect(path)
        self.sock = tls.Channel(raw)
        self.tag = 0

    def StartTls(self, cert=fixture("host_cert.pem"), key=fixture("host_key.pem")):
        self.sock.StartTls(tls.client_context(cert, key), server_side=False)

    def close(self):
        self.sock.close()

    def SendRaw(self, data):
        self.sock.sendall(data)

    def Request(self, message):
        self.tag += 1
        data = plistlib.dumps(message)
        self.sock.sendall(struct.pack("<IIII", 16 + len(data), 1, 8, self.tag) + data)
        return self.Receive()

    def Receive(self):
        length, _, _, _ = struct.unpack("<IIII", recv_exact(self.sock, 16))
        return plistlib.loads(recv_exact(self.sock, length - 16))

    def Connect(self, device_id, port):
        """Opens a tunnel; returns the Result number (0: the socket now talks to the phone)."""
        return self.Request({"MessageType": "Connect", "DeviceID": device_id, "PortNumber": socket.htons(port)})["Number"]

    def SendFrame(self, value):
        send_plist_frame(self.sock, value)

    def Lockdown(self, value):
        self.SendFrame(value)
        reply = recv_plist_frame(self.sock)
        if isinstance(reply, dict) and "Error" not in reply:
            if reply.get("EnableSessionSSL"):
                self.StartTls()
            elif reply.get("Request") == "StopSession":
                self.sock.StopTls(notify=True)
        return reply
