"""brevisk: signs a database in place with HMAC-SHA256 of the identifier bytes and the file (field zeroed)."""
import hashlib
import hmac
import os
import subprocess
import tempfile
import unittest

from mediadb_run import run

BREVISK = os.environ.get("BREVISK", "brevisk")
FIELD, FIELD_BYTES = 192, 32
KEY = "00112233445566778899aabbccddeeff"
DEVICE = "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567"


def expected_signature(data, device_id, key):
    zeroed = data[:FIELD] + bytes(FIELD_BYTES) + data[FIELD + FIELD_BYTES:]
    return hmac.new(bytes.fromhex(key), bytes.fromhex(device_id) + zeroed, hashlib.sha256).digest()


class BreviskTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.db = os.path.join(self.dir.name, "db")
        run("blank", self.db)

    def sign(self, *args, key=KEY):
        env = dict(os.environ)
        env.pop("BREVISK_KEY", None)
        if key is not None:
            env["BREVISK_KEY"] = key
        return subprocess.run([BREVISK, *args], env=env, capture_output=True, timeout=60).returncode

    def test_signs_in_place(self):
        with open(self.db, "rb") as f:
            before = f.read()
        self.assertEqual(0, self.sign(self.db, DEVICE, "3"))
        with open(self.db, "rb") as f:
            after = f.read()
        self.assertEqual(len(before), len(after))
        self.assertEqual(before[:FIELD] + before[FIELD + FIELD_BYTES:], after[:FIELD] + after[FIELD + FIELD_BYTES:])
        self.assertEqual(expected_signature(after, DEVICE, KEY), after[FIELD:FIELD + FIELD_BYTES])
        # Signing again gives the same bytes; another device another signature.
        self.assertEqual(0, self.sign(self.db, DEVICE, "3"))
        with open(self.db, "rb") as f:
            self.assertEqual(after, f.read())
        self.assertEqual(0, self.sign(self.db, "ff" * 20, "3"))
        with open(self.db, "rb") as f:
            self.assertNotEqual(after[FIELD:FIELD + FIELD_BYTES], f.read()[FIELD:FIELD + FIELD_BYTES])

    def test_refusals_leave_the_file(self):
        with open(self.db, "rb") as f:
            before = f.read()
        short = os.path.join(self.dir.name, "short")
        with open(short, "wb") as f:
            f.write(b"mhbd" + (168).to_bytes(4, "little") + bytes(300))
        rows = [((self.db, DEVICE, "3"), None, 3), ((self.db, DEVICE, "3"), "abc", 3), ((self.db, "12", "3"), KEY, 2),
                ((self.db, DEVICE, "2"), KEY, 2), ((self.db, DEVICE), KEY, 2), ((short, DEVICE, "3"), KEY, 4),
                ((os.path.join(self.dir.name, "missing"), DEVICE, "3"), KEY, 4)]
        for args, key, code in rows:
            with self.subTest(args=args, key=key):
                self.assertEqual(code, self.sign(*args, key=key))
        with open(self.db, "rb") as f:
            self.assertEqual(before, f.read())


if __name__ == "__main__":
    unittest.main()
