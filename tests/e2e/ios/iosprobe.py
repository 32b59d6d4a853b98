"""Test base: a simulator with the device probe or the sample host driving the library against it."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "ios"))

from simtest import SimTestCase  # noqa: E402
from iossim.svc.orlinde_test import test_log  # noqa: E402,F401

PROBE = os.environ.get("IOS_DEVICE_PROBE", "")
HOST = os.environ.get("TAVRO_HOST", "")
MONITOR_PROBE = os.environ.get("IOS_MONITOR_PROBE", "")
ADDIN_HOST = os.environ.get("IOS_ADDIN_HOST", "")


# Runs the probe in a mount namespace of its own with a fresh temporary area, visible from outside through
# /proc/<pid>/root (see Probe.TmpEntries).
PRIVATE_TMP = ["unshare", "-m", "sh", "-c",
               'mkdir -p /tmp/Orlinde && mount -t tmpfs -o mode=0700 tmpfs /tmp/Orlinde && exec "$0"']


def private_tmp_available():
    import shutil
    return shutil.which("unshare") is not None and subprocess.run(
        ["unshare", "-m", "true"], capture_output=True).returncode == 0


class Probe:
    """One ios_device_probe process: each command returns the parsed answer line."""

    def __init__(self, env, private_tmp=False):
        argv = PRIVATE_TMP + [PROBE] if private_tmp else [PROBE]
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)

    def TmpEntries(self):
        """The names in the probe's private temporary area."""
        return sorted(os.listdir("/proc/%d/root/tmp/Orlinde" % self.proc.pid))

    def __call__(self, *words):
        self.proc.stdin.write(" ".join(str(w) for w in words) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            raise AssertionError("the probe ended")
        return json.loads(line)

    def close(self):
        if self.proc.poll() is None:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=20)
        self.proc.stdout.close()


class AddinHost(Probe):
    """One ios_addin_host process: the add-in loaded as a host loads it, with its iOS monitors."""

    def __init__(self, env, workdir, monitors=1):
        self.proc = subprocess.Popen([ADDIN_HOST, workdir, str(monitors)], env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)
        for _ in range(monitors):
            line = json.loads(self.proc.stdout.readline())
            if line != {"init": 0, "listen": 0}:
                raise AssertionError("the monitor did not start: %r" % line)


class AddinTestCase(SimTestCase):
    """Tests through libOstrana: a work folder with its log folder beside it, and the host on it."""

    def setUp(self):
        if not ADDIN_HOST:
            self.skipTest("IOS_ADDIN_HOST is not set")
        super().setUp()
        self.env["TAVRO_EXE_PATH"] = os.environ.get("TAVRO_EXE_PATH", "")
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)
        os.makedirs(os.path.join(self.tmp, "log"))

    def Host(self, monitors=1):
        host = AddinHost(self.env, self.work, monitors)
        self.addCleanup(host.close)
        return host

    def Log(self):
        """The iOS library's log lines so far."""
        path = os.path.join(self.tmp, "log", "TavroKelvoro.log")
        if not os.path.exists(path):
            return ""
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()


class NeedsHost:
    """Put before a test base: skips each test, before the base's setUp, when the sample host is not built."""

    def setUp(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")
        super().setUp()


class DeviceTestCase(SimTestCase):
    def setUp(self):
        if not PROBE:
            self.skipTest("IOS_DEVICE_PROBE is not set")
        super().setUp()
        self.env["TAVRO_EXE_PATH"] = os.environ.get("TAVRO_EXE_PATH", "")

    def Probe(self, udid, kind="USB", private_tmp=False):
        probe = Probe(self.env, private_tmp)
        self.addCleanup(probe.close)
        self.assertEqual(probe("wait", udid, kind), {"wait": True})
        return probe

    def Local(self, name, data=None):
        """A path in the test's folder; with data, a file written there (its folders made)."""
        path = os.path.join(self.tmp, name)
        if data is not None:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
        return path

    def MonitorInit(self, probe, name, settings):
        """Starts the probe's monitor on a work folder of its own whose Tavro.ini holds the [Tavro] settings."""
        workdir = os.path.join(self.tmp, name + "-work")
        os.makedirs(workdir, exist_ok=True)
        with open(os.path.join(workdir, "Tavro.ini"), "w") as f:
            f.write("[Tavro]\n" + "".join("%s=%s\n" % item for item in settings.items()))
        self.assertEqual(probe("monitorinit", workdir), {"monitorinit": 0})


class Host:
    """The sample host watching for iPhones; its output lines are read on a thread of their own."""

    def __init__(self, env, workdir, *args, argv=None):
        import queue
        import threading
        self.lines = queue.Queue()
        argv = argv or [HOST, "--monitor", "ios", "--workdir", workdir] + list(args)
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self.InterRead, daemon=True).start()

    @classmethod
    def Listening(cls, test, *args, env=None, work="work", wait=60):
        """The host started for the test with the arguments in its folder `work`, once it listens; closed with the
        test."""
        host = cls(test.env if env is None else env, os.path.join(test.tmp, work), "--wait", str(wait), *args)
        test.addCleanup(host.close)
        host.Next({"monitor": "StartListen", "code": 0})
        return host

    @classmethod
    def Connecting(cls, test, *calls, **options):
        """Listening, and set to connect the first phone it sees and then make the calls."""
        argv = ["--call", "ConnectToDevice"]
        for call in calls:
            argv += ["--call", call]
        return cls.Listening(test, *argv, **options)

    def InterRead(self):
        for line in self.proc.stdout:
            self.lines.put(json.loads(line))
        self.lines.put(None)

    def Next(self, match, timeout=15):
        """The next line holding every key and value of `match`; lines before it are skipped."""
        import queue
        import time
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise AssertionError("no line like %r" % (match,))
            if line is None:
                raise AssertionError("the host ended before a line like %r" % (match,))
            if all(line.get(k) == v for k, v in match.items()):
                return line

    def Quiet(self, match, seconds):
        """True when no line like `match` comes within the time."""
        try:
            self.Next(match, timeout=seconds)
            return False
        except AssertionError:
            return True

    def Send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def Counts(self):
        """Open descriptors and threads of the host process."""
        pid = self.proc.pid
        return len(os.listdir("/proc/%d/fd" % pid)), len(os.listdir("/proc/%d/task" % pid))

    def close(self):
        self.proc.stdin.close()
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=20)
        self.proc.stdout.close()
