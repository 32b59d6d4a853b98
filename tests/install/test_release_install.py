"""The README's release install as a user meets it: a program of their own, built without sanitizers against the
installed orlinde.pc and run outside the bundle with no test variable, sees a simulated iPhone and a simulated
Android phone, connects each and reads its name. The install prefix comes from TAVRO_RELEASE_PREFIX."""
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..")
sys.path.insert(0, os.path.join(TESTS, "e2e", "android"))
sys.path.insert(0, os.path.join(TESTS, "sim", "ios"))

from androidprobe import AndroidTestCase, wait_adb_server  # noqa: E402
from simtest import SimTestCase  # noqa: E402

PREFIX = os.environ.get("TAVRO_RELEASE_PREFIX", "")
DEFAULT_IPHONE = os.path.join(TESTS, "sim", "ios", "scenarios", "default")
WAIT_SECONDS = 60
_program = []


def Program():
    """The user's program, built once: c++ with nothing but the flags pkg-config gives."""
    if not _program:
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(PREFIX, "lib", "pkgconfig"))
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "orlinde"], env=env, check=True,
                               capture_output=True, text=True).stdout.split()
        out = os.path.join(tempfile.mkdtemp(prefix="orlinde-user"), "phone_user")
        subprocess.run(["c++", "-std=c++17", os.path.join(HERE, "phone_user.cpp"), "-o", out] + flags, check=True)
        _program.append(out)
    return _program[0]


def UserEnv(env):
    """The environment of a user's shell: the installed libraries on the loader's path, no test variable."""
    env = {k: v for k, v in env.items() if not k.startswith("TAVRO_") or k == "TAVRO_USB_SIM"}
    env["LD_LIBRARY_PATH"] = os.path.join(PREFIX, "lib")
    env.pop("ASAN_OPTIONS", None)
    env.pop("UBSAN_OPTIONS", None)
    return env


def Start(env, monitor, work):
    os.makedirs(work, exist_ok=True)
    return subprocess.Popen([Program(), monitor, work, str(WAIT_SECONDS)], env=UserEnv(env),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def Finish(test, proc, expected_name, read=()):
    """Waits for the program: exit 0 and its lines (those the test read before first) as the program prints them for
    a phone of that name."""
    out, err = proc.communicate(timeout=WAIT_SECONDS + 60)
    test.assertEqual((proc.returncode, list(read) + out.splitlines()),
                     (0, ["init 0", "listen 0", "name " + expected_name]), err[-3000:])


@unittest.skipUnless(PREFIX, "TAVRO_RELEASE_PREFIX is not set")
class IphoneThroughTheInstall(SimTestCase):
    def test_the_program_connects_the_default_iphone_and_reads_its_name(self):
        self.sim.AddPhone(DEFAULT_IPHONE)
        proc = Start(self.env, "ios", os.path.join(self.tmp, "work"))
        Finish(self, proc, "Sim iPhone")


@unittest.skipUnless(PREFIX, "TAVRO_RELEASE_PREFIX is not set")
class AndroidThroughTheInstall(AndroidTestCase):
    def test_the_program_starts_the_installed_adb_server_and_connects_the_default_phone(self):
        proc = Start(self.env, "android", os.path.join(self.tmp, "work"))
        read = [proc.stdout.readline().rstrip("\n") for _ in range(2)]
        self.assertEqual(read, ["init 0", "listen 0"], "the installed bundle's adb server did not start")
        wait_adb_server(int(self.env["ANDROID_ADB_SERVER_PORT"]))
        phone = self.Phone("--usb-bus", self.bus.path, "--usb-location", "14100000")
        self.assertEqual(phone.control("plug"), "plugged")
        Finish(self, proc, "Zentrova Simulated Phone", read)
        log = os.path.join(self.tmp, "log", "TavroVestrel.log")
        with open(log, encoding="utf-8", errors="replace") as f:
            self.assertIn(os.path.join(PREFIX, "lib", "orlinde", "Orlinde.app", "Contents", "Resources",
                                       "ZentrovaAndroidDaemon"), f.read())


if __name__ == "__main__":
    unittest.main()
