"""The AFC file system of a device's connections against a simulated iPhone: copy codes and partial targets, the
block reports and per-copy fractions, opens, reads and positions, listings and times, folder deletion and copies."""
import json
import os

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33F1B0"
MIB = 1024 * 1024
BLOCK = 100 * MIB
DATA = bytes(range(100))
FILES = {"/Downloads/data.bin": DATA, "/Downloads/empty.bin": b"", "/L/a.bin": b"abc", "/L/sub/b.bin": b"b" * 7,
         "/D/x.bin": b"x", "/D/keep/y.bin": b"y", "/D/keep/z.bin": b"z", "/D/other/w.bin": b"w"}
# Lone surrogates escaped in JSON reach the library as bytes that are no UTF-8.
BAD_NAME = "bad\udcff\udcfe.bin"


class AfcTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.phone = self.AddPhone(UDID, files=FILES, flags={"Paired": True})
        self.probe = self.Probe(UDID)
        self.assertEqual(self.probe("connect"), {"connect": 0})

    def Afc(self, command, **args):
        return self.probe(command, json.dumps(args))

    def OnPhone(self, path):
        return os.path.join(self.phone.root, path.lstrip("/"))

    def test_copy_codes_and_what_they_leave(self):
        source = self.Local("up.bin", os.urandom(5000))
        rows = [  # name, command, arguments, code, path that must not exist afterwards
            ("phone source missing", "afcget", {"src": "/Downloads/none", "dst": self.Local("none.bin")}, 101,
             self.Local("none.bin")),
            ("local folder missing", "afcget", {"src": "/Downloads/data.bin", "dst": self.Local("no/dir/x.bin")}, 102,
             self.Local("no/dir")),
            ("local source missing", "afcput", {"src": self.Local("missing.bin"), "dir": "/Downloads", "name": "m.bin"},
             100, self.OnPhone("/Downloads/m.bin")),
            ("cancelled to the phone", "afcput", {"src": source, "dir": "/Downloads", "name": "c.bin", "cancel": 0}, 1,
             self.OnPhone("/Downloads/c.bin")),
            ("cancelled to the computer", "afcget", {"src": "/Downloads/data.bin", "dst": self.Local("c.bin"),
                                                    "cancel": 0}, 1, self.Local("c.bin")),
        ]
        for name, command, args, code, gone in rows:
            with self.subTest(name):
                answer = self.Afc(command, **args)
                self.assertEqual((answer["rc"], answer["progress"]), (code, []))
                self.assertFalse(os.path.exists(gone))
        # A full disk ends the copy short; what was written stays.
        self.phone.flags["AFCDiskFullAfter"] = 3000
        answer = self.Afc("afcput", src=source, dir="/Downloads", name="full.bin")
        self.assertEqual(answer["rc"], 100000)
        self.assertEqual(os.path.getsize(self.OnPhone("/Downloads/full.bin")), 3000)
        del self.phone.flags["AFCDiskFullAfter"]
        # A phone file whose reads fail leaves no local copy that could pass for it.
        self.phone.flags["AFCFailRead"] = {"/Downloads/data.bin": 1}
        self.assertEqual(self.Afc("afcget", src="/Downloads/data.bin", dst=self.Local("r.bin"))["rc"], 100000)
        self.assertFalse(os.path.exists(self.Local("r.bin")))
        del self.phone.flags["AFCFailRead"]
        # Empty files: no block, no report, no fraction, an empty target.
        put = self.Afc("afcput", src=self.Local("e.bin", b""), dir="/Downloads", name="e.bin")
        self.assertEqual((put["rc"], put["progress"], put["fractions"]), (0, [], []))
        self.assertEqual(os.path.getsize(self.OnPhone("/Downloads/e.bin")), 0)
        got = self.Afc("afcget", src="/Downloads/empty.bin", dst=self.Local("e2.bin"))
        self.assertEqual((got["rc"], got["progress"]), (0, []))
        self.assertEqual(os.path.getsize(self.Local("e2.bin")), 0)

    def test_failed_copy_to_the_computer_keeps_the_file_it_would_replace(self):
        kept = os.urandom(3000)
        target = self.Local("keep/data.bin", kept)
        rows = [  # name, phone flags, extra arguments, code
            ("reads fail", {"AFCFailRead": {"/Downloads/data.bin": 1}}, {}, 100000),
            ("cancelled", {}, {"cancel": 0}, 1),
        ]
        for name, flags, extra, code in rows:
            with self.subTest(name):
                self.phone.flags.update(flags)
                answer = self.Afc("afcget", src="/Downloads/data.bin", dst=target, **extra)
                for flag in flags:
                    del self.phone.flags[flag]
                self.assertEqual(answer["rc"], code)
                with open(target, "rb") as f:
                    self.assertEqual(f.read(), kept)
                self.assertEqual(os.listdir(os.path.dirname(target)), ["data.bin"])
        # A whole copy replaces it.
        self.assertEqual(self.Afc("afcget", src="/Downloads/data.bin", dst=target)["rc"], 0)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), DATA)
        self.assertEqual(os.listdir(os.path.dirname(target)), ["data.bin"])

    def test_blocks_report_their_running_bytes(self):
        size = 250 * MIB
        big = self.Local("big.bin")
        with open(big, "wb") as f:
            f.truncate(size)
        put = self.Afc("afcput", src=big, dir="/Big", name="big.bin", offset=4096, text="up")
        self.assertEqual(put["rc"], 0)
        self.assertEqual(put["progress"], [[7, 3, "up", 1000, 4096 + done] for done in (BLOCK, 2 * BLOCK, size)])
        self.assertEqual([round(f, 6) for f in put["fractions"]], [0.4, 0.8, 1.0])
        self.assertEqual(os.path.getsize(self.OnPhone("/Big/big.bin")), size)
        # Without a progress context the reports carry its defaults.
        got = self.Afc("afcget", src="/Big/big.bin", dst=self.Local("back.bin"))
        self.assertEqual(got["progress"], [[0, 0, "", 1, done] for done in (BLOCK, 2 * BLOCK, size)])
        self.assertEqual(os.path.getsize(self.Local("back.bin")), size)

    def test_opens_reads_and_positions(self):
        # Read mode never creates; write modes make the missing folders.
        self.assertEqual(self.Afc("afcopen", dir="/New", name="x.bin", mode=1), {"rc": 100, "path": "/New/x.bin"})
        self.assertFalse(os.path.exists(self.OnPhone("/New")))
        put = self.Afc("afcput", src=self.Local("c.bin", b"c"), dir="/a/b", name="c.bin")
        self.assertEqual(put["rc"], 0)
        self.assertTrue(os.path.isfile(self.OnPhone("/a/b/c.bin")))
        # A name the phone refuses is opened cleaned, and a cancelled copy removes that file.
        self.assertEqual(self.Afc("afcopen", dir="/Downloads", name=BAD_NAME, mode=3),
                         {"rc": 0, "path": "/Downloads/bad.bin"})
        self.assertTrue(os.path.isfile(self.OnPhone("/Downloads/bad.bin")))
        os.remove(self.OnPhone("/Downloads/bad.bin"))
        put = self.Afc("afcput", src=self.Local("c.bin"), dir="/Downloads", name=BAD_NAME, cancel=0)
        self.assertEqual(put["rc"], 1)
        self.assertEqual(sorted(os.listdir(self.OnPhone("/Downloads"))), ["data.bin", "empty.bin"])
        # Reading 10 of 100 bytes: the size is 100 and reading goes on at byte 10, to 0 at the end.
        self.assertEqual(self.Afc("afcread", path="/Downloads/data.bin", first=10),
                         {"rc": 0, "first": 10, "size": 100, "position": 10, "rest": list(DATA[10:]), "end": 0})

    def test_listings_sizes_and_times(self):
        rows = [  # level, deepest, entries (path, kind, size), total after starting from 5
            (2, 1, [], 5),
            (1, 1, [("/L/a.bin", 1, 3), ("/L/sub", 2, 0)], 8),
            (1, 128, [("/L/a.bin", 1, 3), ("/L/sub", 2, 0), ("/L/sub/b.bin", 1, 7)], 15),
        ]
        for level, deepest, entries, total in rows:
            with self.subTest(level=level, deepest=deepest):
                answer = self.Afc("afcenum", dir="/L", level=level, deepest=deepest)
                self.assertTrue(answer["ok"])
                self.assertEqual([tuple(e[:3]) for e in answer["list"]], entries)
                self.assertEqual(answer["total"], total)
        self.assertFalse(self.Afc("afcenum", dir="/L/a.bin", level=1, deepest=1)["ok"])
        self.assertEqual(self.Afc("afcdirsize", dir="/L", deepest=128), {"total": 10})
        # Nanoseconds since 1970, written in the offset's local time; the record's path and name stay.
        nanoseconds = 1500000000123456789
        os.utime(self.OnPhone("/L/a.bin"), ns=(nanoseconds, nanoseconds))
        for offset, text in ((0, "2017/07/14 02:40:00"), (28800, "2017/07/14 10:40:00")):
            with self.subTest(offset=offset):
                self.assertEqual(self.Afc("afcinfo", path="/L/a.bin", offset=offset),
                                 {"ok": True, "info": ["kept", "kept", 3, text, 1]})
                listed = self.Afc("afcenum", dir="/L", level=1, deepest=1, offset=offset)["list"]
                self.assertEqual(listed[0][3], text)

    def test_folder_deletion_keeps_what_the_phone_refuses(self):
        self.phone.flags["AFCRefuseRemove"] = ["/D/keep/y.bin"]
        self.assertEqual(self.Afc("afcdeldir", dir="/D"), {"ok": False})
        left = sorted(os.path.relpath(os.path.join(top, name), self.phone.root)
                      for top, dirs, files in os.walk(self.OnPhone("/D")) for name in dirs + files)
        self.assertEqual(left, ["D/keep", "D/keep/y.bin"])

    def test_folder_copies(self):
        tree = {"a.bin": b"a" * 10, "n1/c.bin": b"c" * 30, "n1/n2/b.bin": b"b" * 20}
        for name, data in tree.items():
            self.Local("src/" + name, data)
        os.makedirs(self.Local("src/empty"))
        source = self.Local("src") + "/"

        def Copied(folder):
            found = {}
            for top, dirs, files in os.walk(self.OnPhone(folder)):
                for name in files:
                    with open(os.path.join(top, name), "rb") as f:
                        found[os.path.relpath(os.path.join(top, name), self.OnPhone(folder))] = f.read()
            return found

        answer = self.Afc("afcdir", src=source, dir="/Up/tree", text="folder")
        self.assertEqual(answer["rc"], 0)
        self.assertEqual(Copied("/Up/tree"), tree)
        self.assertTrue(os.path.isdir(self.OnPhone("/Up/tree/empty")))
        reports = answer["progress"]
        self.assertEqual([r[:4] for r in reports], [[3, i, "folder", 60] for i in (1, 2, 3)])
        self.assertEqual(sorted(r[4] for r in reports), [r[4] for r in reports])
        self.assertEqual(reports[-1][4], 60)
        # A cancel by the second report: two files copied, the third neither copied nor left partly.
        answer = self.Afc("afcdir", src=source, dir="/Up/cut", cancel=2)
        self.assertEqual(answer["rc"], 1)
        self.assertEqual(len(Copied("/Up/cut")), 2)
        # Every file is tried; the first failure is the answer.
        self.phone.flags["AFCDiskFullAfter"] = 15
        answer = self.Afc("afcdir", src=source, dir="/Up/full")
        self.assertEqual(answer["rc"], 100000)
        self.assertEqual(sorted(Copied("/Up/full")), sorted(tree))
        del self.phone.flags["AFCDiskFullAfter"]
        self.assertEqual(self.Afc("afcdir", src=self.Local("nothing"), dir="/Up/none")["rc"], 100)
        self.assertFalse(os.path.exists(self.OnPhone("/Up/none")))

    def test_host_requests_that_are_not_json_or_not_utf8(self):
        probe = self.probe
        probe("fs", "USER")
        source = self.Local("x.bin", b"x")
        for text in ("not json", "[{"):
            with self.subTest(text):
                self.assertEqual(probe("fsput", "USER", "/Downloads", 0, text),
                                 {"rc": 2, "json": "unchanged", "progress": []})
                self.assertEqual(probe("fsget", "USER", 0, text), {"rc": 2, "progress": []})
        put = probe("fsput", "USER", "/Downloads", 0, json.dumps([{"ID": BAD_NAME, "Path": source}]))
        self.assertEqual((put["rc"], put["json"]), (102, []))
        got = probe("fsget", "USER", 0, json.dumps([{"ID": self.Local("y.bin"), "Path": "/Downloads/" + BAD_NAME}]))
        self.assertEqual(got["rc"], 101)
        self.assertEqual(sorted(os.listdir(self.OnPhone("/Downloads"))), ["data.bin", "empty.bin"])
        self.assertFalse(os.path.exists(self.Local("y.bin")))


if __name__ == "__main__":
    import unittest
    unittest.main()
