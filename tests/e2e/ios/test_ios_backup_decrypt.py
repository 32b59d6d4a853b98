"""The sample host's --decrypt and --backup-keys on backups whose stored files openssl encrypted."""
import hashlib
import json
import os
import plistlib
import stat
import subprocess
import tempfile
import unittest

from backupfixture import CHUNK, Archive, Encrypt, Record, StoredName, WriteManifestDb, WriteMbdb, WritePlist

HOST = os.environ.get("TAVRO_HOST", "")


@unittest.skipUnless(HOST, "TAVRO_HOST is not set")
class BackupDecryptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bview-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.tmp])

    def Host(self, *args):
        proc = subprocess.run([HOST, "--monitor", "ios", "--wait", "0"] + list(args), capture_output=True,
                              text=True, timeout=600)
        return [json.loads(line) for line in proc.stdout.splitlines()]

    def Decrypt(self, manifest):
        return [l for l in self.Host("--decrypt", manifest) if "decrypt" in l][0]

    def Files(self, sizes):
        """(relative path, key material, plain bytes) of each size; keys hold a zero byte."""
        return [("f%d" % i, b"\x00key%d" % i, os.urandom(size)) for i, size in enumerate(sizes)]

    def MakeBackup(self, layout, files, archive=Archive):
        """A backup folder of the layout ("mbdb" or "db") whose stored files openssl encrypted under their keys,
        with a folder record besides: its manifest. archive(key) makes a Manifest.db row's file column."""
        backup = os.path.join(self.tmp, layout)
        os.makedirs(os.path.join(backup, "backup-decrypted"), mode=0o755)
        records, rows = [], [("HomeDomain", "Library", 2, None)]
        for rel, key, plain in files:
            name = StoredName("HomeDomain", rel)
            where = backup if layout == "mbdb" else os.path.join(backup, name[:2])
            os.makedirs(where, exist_ok=True)
            with open(os.path.join(where, name), "wb") as f:
                f.write(Encrypt(plain, key))
            records.append(Record("HomeDomain", rel, size=len(plain), key=key))
            rows.append(("HomeDomain", rel, 1, archive(key)))
        records.append(Record("HomeDomain", "Library", mode=0o40755))
        manifest = os.path.join(backup, "backup-decrypted", "Manifest." + layout)
        if layout == "mbdb":
            WriteMbdb(manifest, records)
        else:
            WriteManifestDb(manifest, rows)
        return manifest

    @staticmethod
    def Output(manifest, rel):
        """Where the stored file of rel is decrypted to, and where it is stored."""
        backup = os.path.dirname(os.path.dirname(manifest))
        name = StoredName("HomeDomain", rel)
        nested = [name] if manifest.endswith(".mbdb") else [name[:2], name]
        return os.path.join(backup, "backup-decrypted", *nested), os.path.join(backup, *nested)

    def test_both_layouts_decrypt_to_the_plain_files(self):
        sizes = [CHUNK, CHUNK + 1, 0, 1000]
        files = self.Files(sizes)
        for layout in ("mbdb", "db"):
            with self.subTest(layout):
                manifest = self.MakeBackup(layout, files)
                line = self.Decrypt(manifest)
                self.assertEqual((line["files"], line["calls"], line["bytes"]), (4, 4, sum(sizes)))
                for rel, key, plain in files:
                    out = self.Output(manifest, rel)[0]
                    with open(out, "rb") as f:
                        self.assertTrue(f.read() == plain, rel)
                    self.assertEqual(stat.S_IMODE(os.stat(out).st_mode), 0o600)
                    if layout == "db":
                        self.assertEqual(stat.S_IMODE(os.stat(os.path.dirname(out)).st_mode), 0o700)

    def test_the_key_is_the_first_after_the_protection_class(self):
        first, second = b"\x00first", b"\x00second"
        rows = {  # name: the archive's $objects after "$null"
            "class, a key, a second key": [{"ProtectionClass": 3}, {"NS.data": first}, {"NS.data": second}],
            "a key before any class": [{"NS.data": first}, {"ProtectionClass": 4}, {"NS.data": second}],
        }
        for name, objects in rows.items():
            with self.subTest(name):
                def archive(_key):
                    return plistlib.dumps({"$archiver": "NSKeyedArchiver", "$objects": ["$null"] + objects,
                                           "$top": {}, "$version": 100000}, fmt=plistlib.FMT_BINARY)
                plain = os.urandom(100)
                manifest = self.MakeBackup("db", [("f", first, plain)], archive)
                self.assertEqual(self.Decrypt(manifest)["calls"], 1)
                with open(self.Output(manifest, "f")[0], "rb") as f:
                    self.assertTrue(f.read() == plain)
                subprocess.run(["rm", "-rf", os.path.dirname(os.path.dirname(manifest))], check=True)

    def test_links_planted_in_the_backup_are_never_followed(self):
        """A link in place of an output, of an output folder or of a stored file: the file outside stays as it
        was; an output link is replaced by the output, the other entries are passed over."""
        key, plain = b"\x00key", os.urandom(1000)
        for layout in ("mbdb", "db"):
            for plant in ("output", "output folder", "stored file", "stored FIFO"):
                with self.subTest(layout=layout, plant=plant):
                    victim = os.path.join(self.tmp, "victim")
                    os.makedirs(victim)
                    target = os.path.join(victim, "precious")
                    with open(target, "wb") as f:
                        f.write(b"the user's own bytes")
                    os.chmod(target, 0o644)
                    manifest = self.MakeBackup(layout, [("f", key, plain)])
                    out, stored = self.Output(manifest, "f")
                    if plant == "output":
                        os.makedirs(os.path.dirname(out), exist_ok=True)
                        os.symlink(target, out)
                    elif plant == "output folder":
                        folder = os.path.dirname(out)
                        if layout == "mbdb":  # the manifest moves aside for the link
                            os.rename(folder, folder + ".real")
                            manifest = os.path.join(folder + ".real", os.path.basename(manifest))
                        os.symlink(victim, folder)
                    elif plant == "stored file":
                        os.remove(stored)
                        os.symlink(target, stored)
                    else:
                        os.remove(stored)
                        os.mkfifo(stored)
                    line = self.Decrypt(manifest)
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), b"the user's own bytes")
                    self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o644)
                    self.assertEqual(os.listdir(victim), ["precious"])
                    if plant == "output":
                        self.assertFalse(os.path.islink(out))
                        with open(out, "rb") as f:
                            self.assertTrue(f.read() == plain)
                    else:
                        self.assertEqual((line["files"], line["calls"]), (0, 0))
                    subprocess.run(["rm", "-rf", victim, os.path.join(self.tmp, layout)], check=True)

    def test_a_sparse_file_beyond_2_gib(self):
        size = 2 * 1024 ** 3 + 1
        key = b"\x00big"
        backup = os.path.join(self.tmp, "big")
        os.makedirs(os.path.join(backup, "backup-decrypted"))
        name = StoredName("HomeDomain", "big")
        os.makedirs(os.path.join(backup, name[:2]))
        chunk = Encrypt(bytes(CHUNK), key)  # every chunk of zeros from counter 0 is the same
        with open(os.path.join(backup, name[:2], name), "wb") as f:
            for _ in range(size // CHUNK):
                f.write(chunk)
            f.write(chunk[:size % CHUNK])
        manifest = os.path.join(backup, "backup-decrypted", "Manifest.db")
        WriteManifestDb(manifest, [("HomeDomain", "big", 1, Archive(key))])
        line = self.Decrypt(manifest)
        self.assertEqual((line["files"], line["calls"], line["bytes"]), (1, size // CHUNK + 1, size))
        out = os.path.join(backup, "backup-decrypted", name[:2], name)
        self.assertEqual(os.path.getsize(out), size)
        digest = hashlib.sha256()
        with open(out, "rb") as f:
            for block in iter(lambda: f.read(1 << 24), b""):
                digest.update(block)
        expected = hashlib.sha256()
        for _ in range(size // CHUNK):
            expected.update(bytes(CHUNK))
        expected.update(bytes(size % CHUNK))
        self.assertEqual(digest.hexdigest(), expected.hexdigest())

    def test_missing_and_foreign_manifests_make_no_file(self):
        backup = os.path.join(self.tmp, "none")
        os.makedirs(os.path.join(backup, "sub"))
        with open(os.path.join(backup, "sub", "Manifest.mbdb"), "wb") as f:
            f.write(b"garbage")
        for manifest in ("sub/Manifest.db", "sub/Manifest.mbdb"):
            line = self.Decrypt(os.path.join(backup, manifest))
            self.assertEqual((line["files"], line["calls"], line["bytes"]), (0, 0, 0))
        self.assertEqual(sorted(os.listdir(os.path.join(backup, "sub"))), ["Manifest.mbdb"])
        self.assertEqual(os.listdir(backup), ["sub"])

    def test_backup_keys_are_described_not_shown(self):
        bag, key = b"\x00bag\x00" * 10, b"\x00\x01"
        plist = os.path.join(self.tmp, "Manifest.plist")
        WritePlist(plist, {"BackupKeyBag": bag, "ManifestKey": key, "IsEncrypted": True}, fmt=plistlib.FMT_BINARY)
        lines = self.Host("--backup-keys", plist, "--backup-keys", os.path.join(self.tmp, "missing"))
        found = [l for l in lines if "backupKeys" in l]
        self.assertEqual(found[0]["keyBag"], {"length": len(bag), "sha256": hashlib.sha256(bag).hexdigest()})
        self.assertEqual(found[0]["manifestKey"], {"length": 2, "sha256": hashlib.sha256(key).hexdigest()})
        self.assertEqual(found[1]["keyBag"]["length"], 0)
        self.assertNotIn(bag.hex(), json.dumps(lines))


if __name__ == "__main__":
    unittest.main()
