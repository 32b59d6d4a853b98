"""A path or name with a NUL in the sample host's FileSystem.* calls on an Android phone answers 2 before the app is
asked anything, so it never names the shorter path the NUL would cut it to."""
import json
import os
import unittest

from test_android_media import MediaTestCase


class NulPathTest(MediaTestCase):
    def test_nul_in_a_path_or_name_answers_2_and_sends_nothing(self):
        probe, scenario = self.Connected()
        local = self.LocalFile("evil.jpg", b"new")
        calls = [
            ("CreateDir", {"parent": "/sdcard/", "name": "Ne\0w"}),
            ("CreateDir", {"parent": "/sdcard\0/x", "name": "New"}),
            ("GetFileType", {"path": "/sdcard/Download/hello.txt\0x"}),
            ("GetFileInfo", {"path": "/sdcard\0"}),
            ("GetFileList", {"dir": "/sdcard\0/Download", "recursive": 1}),
            ("DeleteFile", {"path": "/sdcard/Download\0/hello.txt"}),
            ("CopyFileToDevice", {"items": json.dumps([{"ID": "evil\0.jpg", "Path": local}]),
                                  "target": "/sdcard/Download/"}),
            ("CopyFileToDevice", {"items": json.dumps([{"ID": "evil.jpg", "Path": local}]),
                                  "target": "/sdcard/Download\0/x"}),
            ("CopyFileToLocal", {"items": json.dumps([{"Path": "/sdcard/Download/hello.txt\0",
                                                       "ID": os.path.join(self.tmp, "got")}])}),
            ("CopyFileToLocal", {"items": json.dumps([{"Path": "/sdcard/Download/hello.txt",
                                                       "ID": os.path.join(self.tmp, "got\0x")}])}),
        ]
        before = len(self.Sent(scenario))
        for operation, args in calls:
            with self.subTest(operation=operation, args=repr(args)):
                line = probe.last("call", "FileSystem." + operation, json.dumps(args))
                self.assertEqual(line["code"], 2)
        self.assertEqual(len(self.Sent(scenario)), before)
        self.assertTrue(os.path.exists(os.path.join(scenario, "fs", "sdcard", "Download", "hello.txt")))
        self.assertFalse(os.path.exists(os.path.join(scenario, "fs", "sdcard", "Download", "evil")))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "got")))


if __name__ == "__main__":
    unittest.main()
