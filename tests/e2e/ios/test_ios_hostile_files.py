"""A hostile phone's file service: copies that run past the announced size, folders that list themselves or go on
without end, duplicated AFC replies and a cut connection; NUL in a path or name is refused before anything is sent."""
import json
import os
import time
import unittest

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33F1C0"
FILES = {"/DCIM/a.jpg": b"12345", "/DCIM/keep/x.jpg": b"x", "/DCIM/evil": b"old", "/D/loop/f.bin": b"f",
         "/L/sub/b.bin": b"b" * 7}
OP_GET_FILE_INFO = 0x0A
BOUNDED_S = 60  # far below what an endless walk takes, far above a bounded one


class HostileFilesTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.phone = self.AddPhone(UDID, files=FILES, flags={"Paired": True})
        self.probe = self.Probe(UDID)
        self.assertEqual(self.probe("connect"), {"connect": 0})
        self.assertEqual(self.probe("fs", "USER"), {"fs": True})

    def OnPhone(self, path):
        return os.path.join(self.phone.root, path.lstrip("/"))

    def Get(self, src, dst):
        return self.probe("fsget", "USER", 0, json.dumps([{"Path": src, "ID": dst}]))["rc"]

    def test_copy_to_the_computer_stops_at_the_announced_size(self):
        self.phone.flags["AFCEndlessRead"] = ["/DCIM/a.jpg"]
        target = self.Local("out/a.jpg", b"before")
        self.assertEqual(self.Get("/DCIM/a.jpg", target), 100000)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"before")  # the file it would replace stays, no partial file beside it
        self.assertEqual(os.listdir(os.path.dirname(target)), ["a.jpg"])
        del self.phone.flags["AFCEndlessRead"]
        self.assertEqual(self.Get("/DCIM/a.jpg", target), 0)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"12345")

    def test_folders_that_list_themselves_or_never_end_are_walked_in_bounded_time(self):
        self.phone.flags["AFCListExtra"] = {"/D/loop": ["", "/", "./", "../loop", "a/b"]}
        self.phone.flags["AFCEndlessFolder"] = "/D/deep"
        os.makedirs(self.OnPhone("/D/deep"))
        start = time.monotonic()
        listing = self.probe("fslist", "USER", "/D", 1)
        self.assertEqual(listing["rc"], 0)
        paths = [e["Path"] for e in listing["json"]]
        self.assertEqual([p for p in paths if p.startswith("/D/loop")], ["/D/loop", "/D/loop/f.bin"])
        deep = [p for p in paths if p.startswith("/D/deep")]
        self.assertEqual(len(deep), 128)  # the named depth: /D is level 1
        self.assertEqual(self.probe("fsdel", "USER", "/D/deep"), {"rc": -1})
        self.assertTrue(os.path.isdir(self.OnPhone("/D/deep")))  # a walk cut by its bound removes no folder
        self.assertEqual(self.probe("fsdel", "USER", "/D/loop"), {"rc": 0})
        self.assertFalse(os.path.exists(self.OnPhone("/D/loop")))
        self.assertLess(time.monotonic() - start, BOUNDED_S)

    def test_a_reply_to_another_request_ends_the_exchange(self):
        # The first information reply comes twice: the second answers a later request with the wrong file.
        self.phone.flags["Hostile"] = [{"Where": "com.apple.afc", "Request": OP_GET_FILE_INFO, "Mode": "twice",
                                        "Count": 1}]
        self.assertEqual(self.probe("fsinfo", "USER", "/DCIM/a.jpg")["json"]["Size"], 5)
        self.assertEqual(self.probe("fsinfo", "USER", "/L/sub/b.bin")["rc"], 3000)
        self.assertEqual(len(self.phone.Requests("hostile")), 1)

    def test_calls_after_the_connection_was_cut_answer_3000(self):
        self.phone.flags["Hostile"] = [{"Where": "com.apple.afc", "Request": OP_GET_FILE_INFO, "Mode": "half",
                                        "Count": 1}]
        source = self.Local("up.jpg", b"up")
        calls = [("fsinfo", "/DCIM/a.jpg"), ("fsinfo", "/DCIM/a.jpg"), ("fstype", "/DCIM/a.jpg"),
                 ("fslist", "/DCIM", 0), ("fsdel", "/DCIM/a.jpg"), ("fsmkdir", "/DCIM", "new"),
                 ("fsput", "/DCIM", 0, json.dumps([{"Path": source, "ID": "up.jpg"}])),
                 ("fsget", 0, json.dumps([{"Path": "/DCIM/a.jpg", "ID": self.Local("got.jpg")}]))]
        for call in calls:
            with self.subTest(call[0]):
                self.assertEqual(self.probe(call[0], "USER", *call[1:])["rc"], 3000)
        self.assertTrue(os.path.exists(self.OnPhone("/DCIM/a.jpg")))

    def test_nul_in_a_path_or_name_answers_2_before_anything_is_sent(self):
        source = self.Local("evil.jpg", b"new")
        before = len(self.phone.Requests("com.apple.afc"))
        calls = [("fsdel", "/DCIM/keep\0/x.jpg"), ("fsinfo", "/DCIM/a.jpg\0x"), ("fstype", "/DCIM\0"),
                 ("fslist", "/DCIM\0/keep", 1), ("fsmkdir", "/DCIM", "n\0ew"), ("fsmkdir", "/DC\0IM", "new"),
                 ("fsput", "/DCIM", 0, json.dumps([{"Path": source, "ID": "evil\u0000.jpg"}])),
                 ("fsput", "/DCIM\0/x", 0, json.dumps([{"Path": source, "ID": "evil.jpg"}])),
                 ("fsput", "/DCIM", 0, json.dumps([{"Path": source + "\u0000x", "ID": "evil.jpg"}])),
                 ("fsget", 0, json.dumps([{"Path": "/DCIM/a.jpg\u0000", "ID": self.Local("got.jpg")}])),
                 ("fsget", 0, json.dumps([{"Path": "/DCIM/a.jpg", "ID": self.Local("got\u0000.jpg")}]))]
        for call in calls:
            with self.subTest(repr(call)):
                self.assertEqual(self.probe(call[0], "USER", *call[1:])["rc"], 2)
        self.assertEqual(len(self.phone.Requests("com.apple.afc")), before)
        with open(self.OnPhone("/DCIM/evil"), "rb") as f:
            self.assertEqual(f.read(), b"old")
        self.assertTrue(os.path.exists(self.OnPhone("/DCIM/keep/x.jpg")))
        self.assertFalse(os.path.exists(self.Local("got.jpg")))


if __name__ == "__main__":
    unittest.main()
