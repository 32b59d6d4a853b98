"""The sample host's exit status and what it tells of failures: named codes with the log file on failing lines,
the logs kept and named when something failed (or with --keep-logs), --until-done, -h and --version."""
import json
import os
import re
import subprocess
import sys
import time
import unittest

from iosprobe import HOST, SimTestCase

UDID = "00008101-000A1B2C3D4E5F62"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
README = os.path.join(ROOT, "README.md")
CAPABILITIES = os.path.join(ROOT, "tools", "capabilities", "capabilities.py")


class HostExitTest(SimTestCase):
    def setUp(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")
        super().setUp()
        self.env = dict(self.env, TMPDIR=self.tmp)

    def Host(self, *args, wait=5):
        proc = subprocess.run([HOST, "--monitor", "ios", "--wait", str(wait)] + list(args), env=self.env,
                              capture_output=True, text=True, timeout=120)
        self.stderr = proc.stderr
        return proc.returncode, [json.loads(line) for line in proc.stdout.splitlines()]

    def Temporary(self, lines):
        """The host's temporary folder, from the working folder its first line names."""
        return os.path.dirname(lines[0]["workdir"])

    def test_exit_status_follows_the_answers(self):
        self.AddPhone(UDID, flags={"Paired": True})
        rows = [  # arguments, exit status
            (["--call", "ConnectToDevice", "--call", "GetDeviceName"], 0),
            (["--call", "ConnectToDevice", "--call", 'FileSystem.GetFileList={"root":"USER","dir":"/nowhere"}'], 1),
            (["--invoke", '{"Msg":"NoSuchRequest"}'], 1),
        ]
        for args, status in rows:
            with self.subTest(args):
                code, lines = self.Host(*args)
                self.assertEqual(code, status, lines)
                failing = [line for line in lines if line.get("code", 0) != 0]
                self.assertEqual(bool(failing), status == 1)
                for line in failing:
                    self.assertRegex(line["error"], r"^[A-Za-z]+: ")
                    self.assertTrue(line["log"].endswith("/log/TavroKelvoro.log"), line)
                if status == 0:
                    self.assertNotIn("logs", [line.get("event") for line in lines])
                    self.assertFalse(os.path.exists(self.Temporary(lines)))
                else:
                    self.assertEqual(lines[-1]["event"], "logs")
                    self.assertTrue(os.path.isfile(os.path.join(lines[-1]["path"], "TavroKelvoro.log")))
                    self.assertFalse(os.path.exists(lines[0]["workdir"]))  # only the logs stay
        names = {"NotSupported": ["--invoke", '{"Msg":"NoSuchRequest"}'],
                 "NoSuchPath": ["--call", "ConnectToDevice", "--call",
                                'FileSystem.GetFileList={"root":"USER","dir":"/nowhere"}']}
        for name, args in names.items():
            failing = [line for line in self.Host(*args)[1] if line.get("code", 0) != 0]
            self.assertEqual([line["error"].split(":")[0] for line in failing], [name])

    def test_each_failing_answer_leaves_its_operation_and_code_in_the_log(self):
        self.AddPhone(UDID, flags={"Paired": True})
        calls = [  # call, its answer
            ('FileSystem.GetFileList={"root":"USER","dir":"/nowhere"}', 101),
            ('FileSystem.DeleteFile={"root":"USER","path":"/nowhere"}', 101),
            ('GetPhoto={"album":"","count":5}', 2),
            ("SetWallpaper", 7),
            ("GetDeviceName", 0),
        ]
        code, lines = self.Host("--invoke", '{"Msg":"NoSuchRequest"}', "--call", "ConnectToDevice",
                                *[w for c, _ in calls for w in ("--call", c)])
        self.assertEqual(code, 1, lines)
        self.assertEqual([line["code"] for line in lines if "code" in line and "call" in line][1:],
                         [answer for _, answer in calls])
        with open(os.path.join(lines[-1]["path"], "TavroKelvoro.log"), encoding="utf-8", errors="replace") as f:
            failed = re.findall(r"Kelvoro---(.+) failed: code (-?\d+)$", f.read(), re.M)
        self.assertEqual(failed, [("MonitorInvoke NoSuchRequest", "7")] +
                         [(c.split("=")[0], str(a)) for c, a in calls if a != 0])

    def test_a_refused_pairing_says_why_in_the_named_log(self):
        rows = [("PasswordProtected", "a passcode is set"), ("UserDeniedPairing", "refused to trust this computer"),
                ("PairingDialogResponsePending", "trust prompt on the phone is not answered")]
        for n, (refusal, words) in enumerate(rows):
            with self.subTest(refusal):
                self.AddPhone("%s%d" % (UDID[:-1], n), flags={"RefusePairing": refusal})
                code, lines = self.Host("--until-done", "--call", "ConnectToDevice", wait=30)
                self.assertEqual(code, 1)
                line = [line for line in lines if line.get("call") == "ConnectToDevice"][0]
                self.assertEqual((line["code"], line["error"].split(":")[0]), (1005, "TrustRefused"))
                with open(line["log"], encoding="utf-8", errors="replace") as f:
                    self.assertIn(words, f.read())
                self.sim.Detach("%s%d" % (UDID[:-1], n))

    def test_a_phone_refusal_is_named_in_the_log(self):
        self.AddPhone(UDID, flags={"Paired": True}, services={"Browse": ["page", {"Error": "APIInternalError"}]})
        code, lines = self.Host("--until-done", "--call", "ConnectToDevice", "--call", 'GetApp={"sizes":0}', wait=30)
        self.assertEqual(code, 1)
        line = [line for line in lines if line.get("call") == "GetApp" and "code" in line][0]
        self.assertEqual((line["code"], line["error"].split(":")[0]), (3003, "PhoneRefused"))
        with open(line["log"], encoding="utf-8", errors="replace") as f:
            self.assertIn("installation proxy refused: APIInternalError", f.read())

    def test_no_device_gives_3_and_kept_logs_are_named(self):
        # A wait of a second: ended at once, libusbmuxd's listener thread can leave its first reply's buffer behind,
        # which LeakSanitizer reports as the exit status 1.
        code, lines = self.Host("--call", "GetDeviceName", wait=1)
        self.assertEqual(code, 3, (lines, self.stderr))
        self.assertEqual(lines[-1], {"event": "none", "message": "no device is attached"})
        code, lines = self.Host("--keep-logs", wait=1)
        self.assertEqual(code, 0, (lines, self.stderr))
        self.assertEqual(lines[-1]["event"], "logs")
        self.assertTrue(os.path.isdir(lines[-1]["path"]))

    def test_until_done_ends_once_the_calls_ran(self):
        self.AddPhone(UDID, flags={"Paired": True})
        started = time.monotonic()
        code, lines = self.Host("--until-done", "--call", "ConnectToDevice", "--call", "GetDeviceName", wait=100)
        self.assertEqual(code, 0, lines)
        self.assertLess(time.monotonic() - started, 60)
        self.assertEqual([line["call"] for line in lines if "call" in line], ["ConnectToDevice", "GetDeviceName"])

    def test_short_help_and_version(self):
        short = subprocess.run([HOST, "-h"], capture_output=True, text=True, timeout=30)
        long = subprocess.run([HOST, "--help"], capture_output=True, text=True, timeout=30)
        self.assertEqual((short.returncode, short.stdout), (0, long.stdout))
        self.assertIn("  101  NoSuchPath  ", long.stdout)
        version = subprocess.run([HOST, "--version"], capture_output=True, text=True, timeout=30)
        self.assertEqual((version.returncode, version.stdout), (0, "Host 1.0.0\n"))
        self.assertEqual(subprocess.run([HOST, "--bogus"], capture_output=True, timeout=30).returncode, 2)

    def test_every_example_of_the_help_is_taken(self):
        help_text = subprocess.run([HOST, "--help"], capture_output=True, text=True, timeout=30).stdout
        examples = re.findall(r"^    e\.g\. --call '(.*)'$", help_text, re.M)
        self.assertGreater(len(examples), 90)
        args = [word for example in examples for word in ("--call", example)]
        run = subprocess.run([HOST, "--monitor", "ios", "--wait", "1"] + args, env=self.env, capture_output=True,
                             text=True, timeout=120)
        self.assertEqual(run.returncode, 3, run.stderr)  # every call taken; no device to run them on
        requests = re.findall(r"e\.g\. (\{\"Msg\".*\})$", help_text, re.M)
        self.assertGreater(len(requests), 6)
        for request in requests:
            self.assertIsInstance(json.loads(request), dict)

    def test_the_readmes_capability_table_is_the_codes(self):
        table = subprocess.run([sys.executable, CAPABILITIES, HOST, ROOT], capture_output=True, text=True,
                               timeout=60, check=True).stdout
        with open(README, encoding="utf-8") as f:
            section = f.read().split("## Operations on each phone\n", 1)[1].split("\n## ", 1)[0]
        self.assertIn(table, section, "run tools/capabilities/capabilities.py HOST and put its table in the README")

    def test_the_readmes_code_table_is_the_hosts(self):
        help_text = subprocess.run([HOST, "--help"], capture_output=True, text=True, timeout=30).stdout
        codes = help_text.split("Result codes (0 is success):\n", 1)[1].split("\n\n", 1)[0]
        rows = [tuple(line.strip().split("  ", 2)) for line in codes.splitlines()]
        with open(README, encoding="utf-8") as f:
            readme = re.findall(r"^\| (-?[0-9-]+) \| (\w+) \| (.+) \|$", f.read(), re.M)
        self.assertEqual(readme, rows)


if __name__ == "__main__":
    unittest.main()
