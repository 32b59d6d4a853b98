"""Test helpers: the USB watcher probe, simulated USB bus folders and simulated Android phones."""
import hashlib
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SIM_DIR = os.path.join(HERE, "..", "..", "sim", "android")
SIMULATOR = os.path.join(SIM_DIR, "simulator.py")
DEFAULT_SCENARIO = os.path.join(SIM_DIR, "scenarios", "default")
USB_PROBE = os.environ.get("USB_PROBE", "")
MONITOR_PROBE = os.environ.get("MONITOR_PROBE", "")
DEVICE_PROBE = os.environ.get("ANDROID_DEVICE_PROBE", "")
# The Wi-Fi connect frames: command 107, then 44, each with payload length 0.
FRAME_107 = "6b00" + "00" * 8
FRAME_44 = "2c00" + "00" * 8
# Pauses of the connect, in percent of their length.
WAIT_PERCENT = "10"
HOST = os.environ.get("TAVRO_HOST", "")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class UsbBusFolder:
    """A simulated USB bus: device files written by rename, removed by deletion."""

    def __init__(self, root):
        self.path = os.path.join(root, "usb")
        os.makedirs(self.path)

    def write(self, name, record=None, text=None):
        tmp = os.path.join(self.path, "." + name + ".tmp")
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text if text is not None else json.dumps(record))
        os.rename(tmp, os.path.join(self.path, name))

    def remove(self, name):
        os.remove(os.path.join(self.path, name))


class Probe:
    """One probe process reading commands; each call returns the parsed answer line. Standard error is kept."""

    def __init__(self, argv, env):
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.errors = []
        self.reader = threading.Thread(target=self.InterReadErrors, daemon=True)
        self.reader.start()

    def InterReadErrors(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\n"))

    def __call__(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the probe ended")
        return json.loads(line)

    def close(self):
        """Ends the probe; its exit code."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
        code = self.proc.wait(timeout=30)
        self.reader.join(timeout=5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        return code


class DeviceProbe(Probe):
    """The device probe: each command returns its JSON lines; anything else on its standard output fails."""

    def __call__(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("the probe ended")
            value = json.loads(line)
            if value == {"done": True}:
                return lines
            lines.append(value)

    def last(self, *words):
        """The last line of a command: its result."""
        return self(*words)[-1]


class Phone:
    """A simulated phone process with control commands on its standard input."""

    def __init__(self, scenario, env, *args):
        self.proc = subprocess.Popen([sys.executable, SIMULATOR, "--port", "0", "--scenario", scenario] + list(args),
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        self.serial = line.strip().rsplit(" ", 1)[-1]
        self.port = int(self.serial.rsplit(":", 1)[-1])

    def control(self, line):
        """Runs one control command; its answer line."""
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        return self.proc.stdout.readline().strip()

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stdin.close()
        self.proc.stdout.close()


def adb_kill_server(port):
    """Ends the adb server on the port, if one listens there."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"0009host:kill")
            s.recv(16)
    except OSError:
        pass


def wait_adb_server(port, timeout=30):
    """Waits until an adb server answers its version on the port."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
                s.sendall(b"000chost:version")
                if s.recv(4) == b"OKAY":
                    return
        except OSError:
            pass
        time.sleep(0.1)
    raise AssertionError("no adb server answers on port %d" % port)


def device_id(location):
    """The device id of a USB location: MD5 of its text in "%X" followed by as many zero bytes."""
    text = "%X" % location
    return hashlib.md5((text + "\0" * len(text)).encode()).hexdigest().upper()


class AndroidTestCase(unittest.TestCase):
    """A temporary folder with a USB bus in it, and an environment that points the library at it. The adb
    server the library starts on the test's private port is ended with the test."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="android-e2e")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.bus = UsbBusFolder(self.tmp)
        port = free_port()
        self.env = dict(os.environ, TAVRO_USB_SIM=self.bus.path, HOME=self.tmp, TMPDIR=self.tmp,
                        ANDROID_ADB_SERVER_PORT=str(port))
        self.addCleanup(adb_kill_server, port)

    def Scenario(self, source=DEFAULT_SCENARIO):
        """A copy of a scenario folder that the phone may change."""
        path = tempfile.mkdtemp(dir=self.tmp)
        scenario = os.path.join(path, "phone")
        shutil.copytree(source, scenario)
        return scenario

    def Phone(self, *args, scenario=None):
        phone = Phone(scenario or self.Scenario(), self.env, *args)
        self.addCleanup(phone.close)
        return phone

    def Edit(self, scenario, name, change):
        """Changes one JSON file of a scenario: change(value) returns the new value."""
        path = os.path.join(scenario, name)
        try:
            with open(path, encoding="utf-8") as f:
                value = json.load(f)
        except FileNotFoundError:
            value = {}
        with open(path, "w", encoding="utf-8") as f:
            json.dump(change(value), f)

    def Log(self, scenario, name):
        """The JSON lines of a phone's log; [] when there is none."""
        try:
            with open(os.path.join(scenario, name), encoding="utf-8") as f:
                return [json.loads(line) for line in f]
        except FileNotFoundError:
            return []

    def Frames(self, scenario):
        """(port, bytes) of each frame a Wi-Fi phone received, in the order it accepted them."""
        return [(f["port"], f["hex"]) for f in sorted(self.Log(scenario, "frames.log"), key=lambda f: f["at"])]

    def DeviceProbe(self, settings=None, edition=0):
        """The device probe with a working folder (and its Tavro.ini settings), the library's edition and a
        running adb server."""
        if not DEVICE_PROBE:
            self.skipTest("ANDROID_DEVICE_PROBE is not set")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work, exist_ok=True)
        self.Settings(settings or {})
        env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)
        probe = DeviceProbe([DEVICE_PROBE], env)
        self.addCleanup(probe.close)
        package = "com.zentrova.pelmora" if edition == 1 else "com.zentrova.orlinde"
        self.assertEqual(probe.last("module", self.work, edition), {"module": package})
        probe("adb", "devices")  # starts the bundle's adb server
        self.addCleanup(probe, "adb", "kill-server")
        return probe

    def Settings(self, settings):
        with open(os.path.join(self.work, "Tavro.ini"), "w", encoding="utf-8") as f:
            f.write("[Tavro]\n" + "".join("%s=%s\n" % item for item in settings.items()))

    def PluggedPhone(self, probe, scenario=None, location="14100000", state="device"):
        """A phone plugged into the USB bus once adb lists it in the state."""
        scenario = scenario or self.Scenario()
        phone = self.Phone("--usb-bus", self.bus.path, "--usb-location", location, scenario=scenario)
        phone.scenario = scenario
        self.assertEqual(phone.control("plug"), "plugged")
        for _ in range(200):
            if "%s\t%s" % (phone.serial, state) in probe.last("adb", "devices")["out"]:
                return phone
            time.sleep(0.05)
        raise AssertionError("adb never listed the phone as %s" % state)

    def HostOnPhone(self, scenario, calls, wait=20, cwd=None, options=()):
        """The sample host's Android monitor (in the folder cwd, with the further options) running the calls on each
        attached device, and the scenario's phone plugged into the simulated USB bus once the monitor listens; the
        host."""
        env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)
        args = ["--workdir", os.path.join(self.tmp, "work"), "--wait", str(wait)] + list(options)
        for call in calls:
            args += ["--call", call]
        host = HostRun(self, env, *args, cwd=cwd)
        host.wait_for(lambda lines: {"code": 0, "monitor": "StartListen"} in lines)
        wait_adb_server(int(env["ANDROID_ADB_SERVER_PORT"]))
        phone = self.Phone("--usb-bus", self.bus.path, "--usb-location", "14100000", scenario=scenario)
        self.assertEqual(phone.control("plug"), "plugged")
        return host

    def UsbProbe(self):
        if not USB_PROBE:
            self.skipTest("USB_PROBE is not set")
        probe = Probe([USB_PROBE], self.env)
        self.addCleanup(probe.close)
        return probe


class HostRun:
    """The sample host's Android monitor running while the test plugs and unplugs devices. Every line of its
    standard output must be JSON; lines() are those read so far."""

    def __init__(self, test, env, *args, cwd=None):
        if not HOST:
            test.skipTest("TAVRO_HOST is not set")
        self.args = list(args)
        self.proc = subprocess.Popen([HOST, "--monitor", "android"] + list(args), env=env, cwd=cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.cond = threading.Condition()
        self.values = []
        self.bad = []
        self.errors = []
        self.readers = [threading.Thread(target=self.InterRead, daemon=True),
                        threading.Thread(target=self.InterErrors, daemon=True)]
        for reader in self.readers:
            reader.start()
        test.addCleanup(self.close)

    def InterRead(self):
        for line in self.proc.stdout:
            with self.cond:
                try:
                    self.values.append(json.loads(line))
                except ValueError:
                    self.bad.append(line)
                self.cond.notify_all()

    def InterErrors(self):
        for line in self.proc.stderr:
            self.errors.append(line.rstrip("\n"))

    def lines(self):
        with self.cond:
            return list(self.values)

    def events(self, kind):
        return [line for line in self.lines() if line.get("event") == kind]

    def wait_for(self, predicate, timeout=30):
        """Waits until predicate(lines) holds; the lines then."""
        with self.cond:
            if not self.cond.wait_for(lambda: predicate(self.values), timeout=timeout):
                raise AssertionError("the host never printed what was awaited: %s" % self.values)
            return list(self.values)

    def finish(self, timeout=60):
        """Waits for the host to end; its lines, after checking that its exit status is the one its lines call
        for and that its output is pure JSON."""
        code = self.proc.wait(timeout=timeout)
        for reader in self.readers:
            reader.join(timeout=10)
        if code != expected_exit(self.values, self.args) or self.bad:
            raise AssertionError("host exit %s, lines that are no JSON: %s, stderr: %s" %
                                 (code, self.bad, "\n".join(self.errors[-20:])))
        return self.lines()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=30)
        for reader in self.readers:
            reader.join(timeout=10)
        for stream in (self.proc.stdout, self.proc.stderr):
            stream.close()


def expected_exit(lines, args):
    """The host's exit status for its output lines: 1 when a call, request or monitor slot did not answer 0 (the
    last line then names the logs), 3 when calls were given and no device attached, else 0."""
    if any(line.get("code", 0) != 0 or ("call" in line and "error" in line) for line in lines):
        return 1
    if "--call" in args and any(line.get("event") == "none" for line in lines):
        return 3
    return 0


def RunHost(test, env, *args, runs=1):
    """Runs the sample host's Android monitor; the output lines of each run, checking that its exit status is
    the one its lines call for."""
    if not HOST:
        test.skipTest("TAVRO_HOST is not set")
    outputs = []
    for run in range(runs):
        done = subprocess.run([HOST, "--monitor", "android"] + list(args), env=env, capture_output=True, text=True,
                              timeout=60)
        lines = [json.loads(line) for line in done.stdout.splitlines()]
        test.assertEqual(done.returncode, expected_exit(lines, args), "run %d: %s" % (run, done.stderr))
        outputs.append(lines)
    return outputs
