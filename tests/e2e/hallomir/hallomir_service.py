"""Starts the desktop service with a settings file, a runtime folder and a fake product of the test's own, and
connects WebSocket clients to it."""
import asyncio
import base64
import contextlib
import glob
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import websockets

PORTS = [18620, 18621, 18622, 18623, 18624]
LAUNCH = {"ptr": 1, "pid": 4321, "name": "Orlinde", "version": "3.0.5", "lang": "fr", "port": 9000, "caller": "test"}
LAUNCH_WORD = "arg=" + base64.b64encode(json.dumps(LAUNCH).encode()).decode() + "&hash=00ff"


def listening(port):
    with socket.socket() as s:
        s.settimeout(0.2)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_until(check, seconds=10.0, what="the condition"):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def access_files(runtime):
    """What a front end finds in the runtime folder: the members of every service's file, by port."""
    files = []
    for path in sorted(glob.glob(os.path.join(runtime, "Hallomir", "*.json"))):
        with open(path) as f:
            files.append(dict(json.load(f), path=path))
    return files


class Service:
    """One run of the program. Use as a context manager; everything it made goes at the end. Services given one
    runtime folder run side by side as one user's do."""

    def __init__(self, origins=(), product=None, helper="", fd_limit=None, runtime=None):
        self.fd_limit = fd_limit
        self.dir = tempfile.mkdtemp(prefix="hallomir-e2e-")
        self.runtime = runtime or os.path.join(self.dir, "run")
        if not runtime:
            os.mkdir(self.runtime, 0o700)
        self.log_dir = os.path.join(self.dir, "log")
        os.mkdir(self.log_dir)
        self.record = os.path.join(self.dir, "launches")
        self.ini = os.path.join(self.dir, "Hallomir.ini")
        if product is None:
            # A copy of its own: a product another test's service launched runs from another path, so it does
            # not count as the user running this one.
            product = os.path.join(self.dir, "Orlinde")
            shutil.copy2(os.environ["HALLOMIR_FAKE_PRODUCT"], product)
        with open(self.ini, "w") as f:
            f.write("[Launch]\nProductExecutable=%s\nHelperExecutable=%s\n[Service]\nAllowedOrigins=%s\n[Log]\nFolder=%s\n"
                    "[Product169]\nIdentify=Orlinde\nLocalizedName=Orlinde Manager\n"
                    % (product, helper, " ".join(origins), self.log_dir))
        self.process = None

    def __enter__(self):
        env = dict(os.environ, HALLOMIR_INI=self.ini, XDG_RUNTIME_DIR=self.runtime, HALLOMIR_FAKE_RECORD=self.record)
        limit = None
        if self.fd_limit:
            limit = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (self.fd_limit, self.fd_limit))
        self.process = subprocess.Popen([os.environ["HALLOMIR"], "-psn_0", LAUNCH_WORD], env=env, preexec_fn=limit)
        mine = wait_until(lambda: next((f for f in access_files(self.runtime) if f["pid"] == self.process.pid), None),
                          what="the service's access file")
        self.access_path, self.port, self.token = mine["path"], mine["port"], mine["token"]
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(10)
        for pid, _ in self.launches():
            try:
                os.killpg(os.getpgid(pid), signal.SIGKILL)  # with a launcher script that stays
            except ProcessLookupError:
                pass
        shutil.rmtree(self.dir, ignore_errors=True)

    def url(self, token=None, path="/"):
        return "ws://127.0.0.1:%d%s?token=%s" % (self.port, path, self.token if token is None else token)

    def launches(self):
        """(pid, arguments) of every start of the fake product."""
        return [(pid, arguments) for pid, arguments, _ in self.launch_records()]

    def launch_environments(self):
        """(HALLOMIR_PORT, HALLOMIR_TOKEN) of every start of the fake product; None for one that was unset."""
        return [environment for _, _, environment in self.launch_records()]

    def launch_records(self):
        if not os.path.exists(self.record):
            return []
        rows = []
        with open(self.record) as f:
            for line in f:
                words = line.split()
                count = int(words[1])
                port, token = [None if w == "-" else w for w in words[2 + count:4 + count]]
                rows.append((int(words[0]), words[2:2 + count], (port and int(port), token)))
        return rows

    def log(self):
        with open(os.path.join(self.log_dir, "Hallomir.log")) as f:
            return f.read()

    def cpu_seconds(self):
        with open("/proc/%d/stat" % self.process.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def wait_exit(self, seconds=10):
        return self.process.wait(seconds)


def send(ws, key, value=None, **extra):
    message = dict(extra, K=key)
    if value is not None:
        message["V"] = value
    return ws.send(json.dumps(message))


async def receive(ws, seconds=5):
    return json.loads(await asyncio.wait_for(ws.recv(), seconds))


async def nothing_arrives(ws, seconds=0.5):
    try:
        message = await asyncio.wait_for(ws.recv(), seconds)
    except asyncio.TimeoutError:
        return True
    raise AssertionError("unexpected message: " + message)


@contextlib.asynccontextmanager
async def connect_main(url, **kwargs):
    """A socket that has opened as the first "main": a heartbeat from it comes back to it before it is handed out, so
    sockets opened later come after it."""
    async with websockets.connect(url, **kwargs) as ws:
        await send(ws, "HeartBeat", {"Opened": True})
        assert (await receive(ws))["V"] == {"Opened": True}
        yield ws


async def refused_status(url, **kwargs):
    """The HTTP status of a refused upgrade; None when it became a socket."""
    try:
        async with websockets.connect(url, **kwargs):
            return None
    except websockets.exceptions.InvalidStatusCode as e:
        return e.status_code
