"""The phone's file system through the sample host's FileSystem.* calls: folders, types and information, listings,
deletions and copies both ways with progress, over USB and Wi-Fi."""
import json
import os
import shutil
import time
import unittest

from androidprobe import AndroidTestCase
from test_android_media import MediaTestCase


def FileSystem(probe, operation, **args):
    """The result line of one file-system operation."""
    return probe.last("call", "FileSystem." + operation, json.dumps(args))


def DownloadsOnly(scenario):
    """Leaves the phone's /sdcard holding only its Download folder, whose listing the tests know."""
    sdcard = os.path.join(scenario, "fs", "sdcard")
    for name in os.listdir(sdcard):
        if name != "Download":
            shutil.rmtree(os.path.join(sdcard, name))


class FolderTest(MediaTestCase):
    def test_a_new_folder_is_made_under_its_parent_and_described_here(self):
        probe, scenario = self.Connected(app={"refused": ["/Private"]})
        line = FileSystem(probe, "CreateDir", parent="/sdcard/", name="New")
        self.assertEqual(line["code"], 0)
        record = line["result"]
        self.assertEqual((record["Path"], record["ShowName"], record["FileType"], record["Size"]),
                         ("/sdcard/New", "New", 2, 0))
        made = time.mktime(time.strptime(record["ModifyTime"], "%Y/%m/%d %H:%M:%S"))
        self.assertLess(abs(made - time.time()), 60)
        self.assertTrue(os.path.isdir(os.path.join(scenario, "fs", "sdcard", "New")))
        cases = [("", "Top", 0, '{"Path":"Top"}'), ("/sdcard/Download", "hello.txt", -1, None),
                 ("/Private", "x", 3003, None)]
        for parent, name, code, data in cases:
            with self.subTest(parent=parent):
                line = FileSystem(probe, "CreateDir", parent=parent, name=name)
                self.assertEqual(line["code"], code)
                self.assertEqual(line["result"] != "", code == 0)
                if data:
                    self.assertEqual(self.Sent(scenario)[-1], ("24", data))

    def test_types_information_and_deletions(self):
        probe, scenario = self.Connected(app={"refused": ["/Private"]})
        os.makedirs(os.path.join(scenario, "fs", "Private"))
        cases = [("/sdcard/Download/hello.txt", 0, "1"), ("/sdcard", 0, "2"), ("/none", 3002, "0")]
        for path, code, kind in cases:
            with self.subTest(path=path):
                self.assertEqual(FileSystem(probe, "GetFileType", path=path), {
                    "call": "FileSystem.GetFileType", "code": code, "result": int(kind)})
                info = FileSystem(probe, "GetFileInfo", path=path)
                self.assertEqual(info["code"], code)
                if code == 0:
                    self.assertEqual((info["result"]["Path"], info["result"]["FileType"]), (path, int(kind)))
                else:
                    self.assertEqual(info["result"], "")
        deletions = [("/sdcard/Download/hello.txt", 0), ("/sdcard/Download/hello.txt", -1), ("/Private", 3003)]
        for path, code in deletions:
            self.assertEqual(FileSystem(probe, "DeleteFile", path=path)["code"], code, path)
            self.assertEqual(self.Sent(scenario)[-1], ("23", json.dumps({"ID": "", "Path": path, "Type": 1},
                                                                        separators=(",", ":"))))
        self.assertFalse(os.path.exists(os.path.join(scenario, "fs", "sdcard", "Download", "hello.txt")))

    def test_listings_one_level_or_the_whole_tree(self):
        probe, scenario = self.Connected(app={})
        DownloadsOnly(scenario)
        top = FileSystem(probe, "GetFileList", dir="/sdcard", recursive=0)
        self.assertEqual([e["Path"] for e in top["result"]], ["/sdcard/Download"])
        self.assertEqual(self.Sent(scenario)[-1], ("22", '{"Deep":0,"Path":"/sdcard"}'))
        tree = FileSystem(probe, "GetFileList", dir="/sdcard", recursive=1)
        self.assertEqual([e["Path"] for e in tree["result"]], ["/sdcard/Download", "/sdcard/Download/hello.txt"])
        self.assertEqual(self.Sent(scenario)[-1], ("22", '{"Deep":128,"Path":"/sdcard"}'))
        self.Edit(scenario, "app.json", lambda a: dict(a, replies={"22": ""}))
        self.assertEqual(FileSystem(probe, "GetFileList", dir="/sdcard"),
                         {"call": "FileSystem.GetFileList", "code": 0, "result": ""})

    def test_answers_cut_short_over_usb_are_5018_and_leave_the_output_texts(self):
        probe, scenario = self.Connected(app={})
        self.phone.control("fault cut 22")
        line = FileSystem(probe, "GetFileList", dir="/sdcard", recursive=1)
        self.assertEqual((line["code"], line.get("result", "")), (5018, ""))
        items = json.dumps([{"Operator": 1, "Address": "+1999", "Content": "new"}])
        self.phone.control("fault cut 45")
        self.assertEqual(probe.last("post", 45, -1, items), {"code": 5018, "reply": ""})
        self.phone.control("fault cut 45")
        line = probe.last("call", "UpdateSMS", json.dumps({"items": items}))
        self.assertEqual((line["code"], line.get("result", "")), (5018, ""))


class CopyTest(MediaTestCase):
    def test_copies_to_the_phone_and_back_byte_for_byte_with_progress(self):
        probe, scenario = self.Connected()
        one, two = bytes(range(256)) * 4, os.urandom(3000)
        items = [{"ID": "a.bin", "Path": self.LocalFile("a.bin", one), "Param": "A"},
                 {"ID": "sub/b.bin", "Path": self.LocalFile("b.bin", two), "Param": "B"}]
        line = FileSystem(probe, "CopyFileToDevice", items=json.dumps(items), target="/sdcard/Download/")
        self.assertEqual(line["code"], 0)
        self.assertEqual([(r["Path"], r["Size"]) for r in line["result"]],
                         [("/sdcard/Download/a.bin", 1024), ("/sdcard/Download/sub/b.bin", 3000)])
        self.assertEqual(self.PhoneFile(scenario, "/sdcard/Download/sub/b.bin"), two)
        back = [{"Path": "/sdcard/Download/a.bin", "ID": os.path.join(self.tmp, "back a"), "Param": "first"},
                {"Path": "/sdcard/Download/sub/b.bin", "ID": os.path.join(self.tmp, "back b"), "Param": "second"}]
        lines = probe("call", "FileSystem.CopyFileToLocal", json.dumps({"items": json.dumps(back)}))
        self.assertEqual(lines[-1], {"call": "FileSystem.CopyFileToLocal", "code": 0})
        for item, data in zip(back, (one, two)):
            with open(item["ID"], "rb") as f:
                self.assertEqual(f.read(), data)
        reports = [l["progress"] for l in lines if "progress" in l]
        self.assertEqual([(r["kind"], r["step"], r["text"], r["first"], r["second"]) for r in reports],
                         [(2, 1, "first", 4024.0, 1024.0), (2, 2, "second", 4024.0, 4024.0)])
        self.assertEqual([t for t, _ in self.Sent(scenario)[-4:]], ["38", "38", "27", "27"])

    def test_folders_join_with_one_separator(self):
        probe, scenario = self.Connected()
        cases = [("", "/top.bin", "/top.bin"), ("/sdcard/Download", "x.bin", "/sdcard/Download/x.bin"),
                 ("/sdcard//", "y.bin", "/sdcard//y.bin")]
        for folder, name, path in cases:
            items = json.dumps([{"ID": name, "Path": self.LocalFile("j", b"j")}])
            self.assertEqual(FileSystem(probe, "CopyFileToDevice", items=items, target=folder)["code"], 0)
            self.assertEqual(json.loads(self.Log(scenario, "app.log")[-1]["data"])["Path"], path)

    def test_a_failed_copy_to_the_computer_does_not_stop_the_others(self):
        probe, _ = self.Connected()
        items = [{"Path": "/none", "ID": os.path.join(self.tmp, "none")},
                 {"Path": "/sdcard/Download/hello.txt", "ID": os.path.join(self.tmp, "hello")}]
        line = FileSystem(probe, "CopyFileToLocal", items=json.dumps(items))
        self.assertEqual(line["code"], 101)  # no such phone file, as on the iPhone
        self.assertFalse(os.path.exists(items[0]["ID"]))
        self.assertTrue(os.path.exists(items[1]["ID"]))
        for request in ("not json", "[]"):
            self.assertEqual(FileSystem(probe, "CopyFileToLocal", items=request)["code"], 0)

    def test_over_wifi(self):
        probe, scenario = self.Connected(wifi="127.0.5.3")
        DownloadsOnly(scenario)
        items = json.dumps([{"ID": "w.bin", "Path": self.LocalFile("w", b"over the air")}])
        self.assertEqual(FileSystem(probe, "CopyFileToDevice", items=items, target="/sdcard")["code"], 0)
        back = json.dumps([{"Path": "/sdcard/w.bin", "ID": os.path.join(self.tmp, "w back")}])
        self.assertEqual(FileSystem(probe, "CopyFileToLocal", items=back)["code"], 0)
        with open(os.path.join(self.tmp, "w back"), "rb") as f:
            self.assertEqual(f.read(), b"over the air")
        self.assertEqual([e["Path"] for e in FileSystem(probe, "GetFileList", dir="/sdcard")["result"]],
                         ["/sdcard/Download", "/sdcard/w.bin"])


if __name__ == "__main__":
    unittest.main()
