"""The file-system objects of the iOS device object ("USER", "SYSTEM", app containers) against simulated iPhones."""
import json
import os
import re
import time
import unittest

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33F1F5"
OFFSET = 3600
APPS = {"com.example.notes": {"/Documents/a.txt": "A", "/Library/Preferences/": None, "/tmp/": None},
        "com.example.game": {"/Documents/": None, "/Library/Caches/": None}}
FILES = {"/DCIM/100APPLE/IMG_0001.JPG": b"jpeg", "/Books/": None, "/iTunes_Control/": None}
# The game is installed for development, so its whole container is vended.
SERVICES = {"Apps": {"com.example.game": {"SignerIdentity": "iPhone Developer: Sim", "ApplicationDSID": 0}}}


def Items(*items):
    return json.dumps([dict(i) for i in items], separators=(",", ":"))


def PhoneTime(path, offset=OFFSET):
    return time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(os.stat(path).st_mtime_ns // 10**9 + offset))


class FileSystemTest(DeviceTestCase):
    def Connected(self, udid=UDID, flags=None, offset=float(OFFSET)):
        phone = self.AddPhone(udid, values={"ProductVersion": "9.3.5", "TimeZoneOffsetFromUTC": offset},
                              apps=APPS, files=FILES, services=SERVICES, flags=dict({"Paired": True}, **(flags or {})))
        probe = self.Probe(udid)
        self.assertEqual(probe("connect"), {"connect": 0})
        return phone, probe

    def Names(self, probe, root, folder="/", recursive=0):
        answer = probe("fslist", root, folder, recursive)
        self.assertEqual(answer["rc"], 0, answer)
        return [entry["Path"] for entry in answer["json"]]

    def test_roots_list_their_folders(self):
        phone, probe = self.Connected()
        for root in ("USER", "SYSTEM", "com.example.notes", "com.example.game"):
            self.assertEqual(probe("fs", root), {"fs": True})
        listing = probe("fslist", "USER", "/", 0)
        self.assertEqual(listing["rc"], 0)
        dcim = [e for e in listing["json"] if e["ShowName"] == "DCIM"]
        self.assertEqual(len(dcim), 1)
        self.assertEqual((dcim[0]["Path"], dcim[0]["FileType"], dcim[0]["Size"]), ("/DCIM", 2, 0))
        self.assertEqual(dcim[0]["ModifyTime"], PhoneTime(os.path.join(phone.root, "DCIM")))
        self.assertEqual(sorted(self.Names(probe, "USER")), ["/Books", "/DCIM", "/iTunes_Control"])
        self.assertEqual(sorted(self.Names(probe, "SYSTEM")), ["/Books", "/DCIM", "/iTunes_Control"])
        # Recursive listings are depth-first; files carry their sizes.
        deep = probe("fslist", "USER", "/DCIM", 1)["json"]
        self.assertEqual([(e["Path"], e["FileType"], e["Size"]) for e in deep],
                         [("/DCIM/100APPLE", 2, 0), ("/DCIM/100APPLE/IMG_0001.JPG", 1, 4)])
        self.assertEqual(self.Names(probe, "USER", "/DCIM", 0), ["/DCIM/100APPLE"])
        self.assertEqual(probe("fslist", "USER", "/Books", 0), {"rc": 0, "json": []})
        self.assertEqual(probe("fslist", "USER", "/DCIM/100APPLE/IMG_0001.JPG", 0)["rc"], 101)
        # Documents only for a store app, the whole container for the development one; both stay usable.
        self.assertEqual(self.Names(probe, "com.example.notes"), ["/Documents"])
        self.assertEqual(sorted(self.Names(probe, "com.example.game")), ["/Documents", "/Library"])
        self.assertEqual(self.Names(probe, "com.example.notes", "/Documents"), ["/Documents/a.txt"])
        self.assertEqual(probe("fstype", "com.example.notes", "/Documents"), {"rc": 0, "type": 2})
        self.assertEqual(probe("fstype", "com.example.notes", "/Documents/a.txt"), {"rc": 0, "type": 1})
        self.assertEqual(probe("fstype", "com.example.notes", "/Documents/none"), {"rc": 101, "type": 0})
        # Released containers give their connections back.
        before = probe("counts")["fds"]
        probe("fs", "com.example.other")
        probe("fsdrop", "com.example.other")
        probe("fs", "com.example.game")
        self.assertEqual(self.Names(probe, "com.example.game", "/Library"), ["/Library/Caches"])
        self.assertEqual(probe("counts")["fds"], before)

    def test_device_roots_follow_the_connection(self):
        _, probe = self.Connected()
        probe("fs", "USER")
        self.assertEqual(probe("disconnect"), {"disconnect": 0})
        self.assertEqual(probe("fslist", "USER", "/", 0)["rc"], 3000)
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertIn("/DCIM", self.Names(probe, "USER"))

    def test_an_impossible_time_zone_offset_counts_as_none(self):
        phone, probe = self.Connected(offset=1e300)
        probe("fs", "USER")
        dcim = [e for e in probe("fslist", "USER", "/", 0)["json"] if e["Path"] == "/DCIM"]
        self.assertEqual(dcim[0]["ModifyTime"], PhoneTime(os.path.join(phone.root, "DCIM"), 0))

    def test_roots_that_do_not_open(self):
        _, probe = self.Connected(flags={"AFC2": False})
        for root in ("SYSTEM", "com.example.none"):
            self.assertEqual(probe("fs", root), {"fs": True})
            self.assertEqual(probe("fslist", root, "/", 0), {"rc": 3000, "json": "unchanged"})
            self.assertEqual(probe("fstype", root, "/"), {"rc": 3000, "type": -1})
            self.assertEqual(probe("fsinfo", root, "/")["rc"], 3000)
            self.assertEqual(probe("fsmkdir", root, "/", "x")["rc"], 3000)
            self.assertEqual(probe("fsdel", root, "/x"), {"rc": 3000})
            self.assertEqual(probe("fsput", root, "/", 0, "[]")["rc"], 3000)
            self.assertEqual(probe("fsget", root, 0, "[]")["rc"], 3000)

    def test_folders_copies_and_deletion_in_a_container(self):
        phone, probe = self.Connected()
        container = os.path.join(phone.scenario.folder, "apps", "com.example.notes")
        probe("fs", "com.example.notes")
        made = probe("fsmkdir", "com.example.notes", "/Documents/", "New")
        self.assertEqual(made["rc"], 0)
        self.assertEqual((made["json"]["Path"], made["json"]["ShowName"], made["json"]["FileType"],
                          made["json"]["Size"]), ("/Documents/New", "New", 2, 0))
        self.assertRegex(made["json"]["ModifyTime"], r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d$")
        self.assertTrue(os.path.isdir(os.path.join(container, "Documents", "New")))
        self.assertEqual(probe("fsmkdir", "com.example.notes", "/Documents", "New")["rc"], 0)

        data = os.urandom(5000)
        source = self.Local("up.bin", data)
        put = probe("fsput", "com.example.notes", "/Documents/New", 0,
                    Items({"ID": "up.bin", "Path": source, "Param": "first"},
                          {"ID": "deep.bin", "Path": source, "ImportPath": "/Documents/New/sub", "Param": "second"}))
        self.assertEqual(put["rc"], 0, put)
        on_phone = os.path.join(container, "Documents", "New", "up.bin")
        self.assertEqual([(e["Path"], e["ShowName"], e["Size"], e["FileType"]) for e in put["json"]],
                         [("/Documents/New/up.bin", "up.bin", 5000, 1),
                          ("/Documents/New/sub/deep.bin", "deep.bin", 5000, 1)])
        self.assertEqual(put["json"][0]["ModifyTime"], PhoneTime(on_phone))
        self.assertEqual(put["progress"], [[2, 1, "first", 10000, 5000], [2, 2, "second", 10000, 10000]])
        with open(on_phone, "rb") as f:
            self.assertEqual(f.read(), data)
        info = probe("fsinfo", "com.example.notes", "/Documents/New/up.bin")
        self.assertEqual(info, {"rc": 0, "json": {"FileType": 1, "ModifyTime": PhoneTime(on_phone), "Path": "",
                                                  "ShowName": "", "Size": 5000}})

        target = self.Local("down.bin")
        got = probe("fsget", "com.example.notes", 0, Items({"ID": target, "Path": "/Documents/New/up.bin", "Param": "d"}))
        self.assertEqual(got, {"rc": 0, "progress": [[1, 1, "d", 5000, 5000]]})
        with open(target, "rb") as f:
            self.assertEqual(f.read(), data)
        # A missing second source stops the batch before any copy.
        os.remove(target)
        got = probe("fsget", "com.example.notes", 0, Items({"ID": target, "Path": "/Documents/New/up.bin"},
                                                        {"ID": target + "2", "Path": "/Documents/none"}))
        self.assertEqual(got["rc"], 101)
        self.assertFalse(os.path.exists(target))
        # A missing local source is left out of the answer and reported.
        put = probe("fsput", "com.example.notes", "/Documents", 0,
                    Items({"ID": "gone.bin", "Path": self.Local("missing.bin")}, {"ID": "b.bin", "Path": source}))
        self.assertEqual(put["rc"], 100)
        self.assertEqual([e["Path"] for e in put["json"]], ["/Documents/b.bin"])
        # Not more than the free space.
        phone.flags["FSFreeBytes"] = 5000
        put = probe("fsput", "com.example.notes", "/Documents", 0, Items({"ID": "c.bin", "Path": source}))
        self.assertEqual(put, {"rc": 6002, "json": "unchanged", "progress": []})
        del phone.flags["FSFreeBytes"]

        # A cancelled copy leaves no partial target either way.
        put = probe("fsput", "com.example.notes", "/Documents", 1, Items({"ID": "cancel.bin", "Path": source}))
        self.assertEqual((put["rc"], put["json"]), (1, []))
        self.assertFalse(os.path.exists(os.path.join(container, "Documents", "cancel.bin")))
        got = probe("fsget", "com.example.notes", 1, Items({"ID": target, "Path": "/Documents/New/up.bin"}))
        self.assertEqual(got, {"rc": 1, "progress": []})
        self.assertFalse(os.path.exists(target))

        self.assertEqual(probe("fsdel", "com.example.notes", "/Documents/New/up.bin"), {"rc": 0})
        self.assertFalse(os.path.exists(on_phone))
        self.assertEqual(probe("fsdel", "com.example.notes", "/Documents/New"), {"rc": 0})
        self.assertFalse(os.path.exists(os.path.join(container, "Documents", "New")))
        self.assertEqual(probe("fsdel", "com.example.notes", "/Documents/New"), {"rc": 101})

    def test_paths_that_leave_the_root_are_refused(self):
        phone, probe = self.Connected()
        apps = os.path.join(phone.scenario.folder, "apps")
        before = sorted(os.listdir(apps))
        source = self.Local("x.bin", b"x")
        probe("fs", "com.example.notes")
        probe("fs", "USER")
        for root in ("com.example.notes", "USER"):
            self.assertEqual(probe("fslist", root, "/..", 0)["rc"], 101)
            self.assertEqual(probe("fslist", root, "/Documents/../..", 1)["rc"], 101)
            self.assertEqual(probe("fsinfo", root, "/../com.example.game")["rc"], 101)
            self.assertEqual(probe("fstype", root, "../"), {"rc": 101, "type": 0})
            self.assertEqual(probe("fsmkdir", root, "/Documents", "../../evil")["rc"], -1)
            self.assertEqual(probe("fsdel", root, "/../com.example.game"), {"rc": 101})
            put = probe("fsput", root, "/Documents", 0, Items({"ID": "../../escape.bin", "Path": source}))
            self.assertEqual((put["rc"], put["json"]), (102, []))
            got = probe("fsget", root, 0, Items({"ID": self.Local("out.bin"), "Path": "/../com.example.game/Library"}))
            self.assertEqual(got["rc"], 101)
            # No name: refused before anything is written (the target would be the folder itself).
            self.assertEqual(probe("fsput", root, "/Documents", 0, Items({"ID": "", "Path": source}))["rc"], 2)
        self.assertEqual(sorted(os.listdir(apps)), before)
        self.assertTrue(os.path.isdir(os.path.join(apps, "com.example.game", "Library")))
        self.assertFalse(os.path.exists(os.path.join(phone.scenario.folder, "escape.bin")))
        self.assertFalse(os.path.exists(os.path.join(phone.scenario.folder, "evil")))


if __name__ == "__main__":
    unittest.main()
