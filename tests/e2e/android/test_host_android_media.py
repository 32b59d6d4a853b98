"""The sample host's Android monitor moving media and files of a simulated phone on the USB bus: lists, albums, an
import with progress, a deletion, a thumbnail, a playback address that fetches the file, and the file system."""
import json
import os
import struct
import unittest
import urllib.request

from androidprobe import AndroidTestCase
from test_android_media import LIBRARY, MUSIC_ALBUMS, PHOTOS, RINGTONES


def Results(lines):
    """The result line of each call, by name (the last one of a name)."""
    return {line["call"]: line for line in lines if "call" in line and "code" in line}


class HostMediaTest(AndroidTestCase):
    def test_media_and_files_through_the_hosts_calls(self):
        scenario = self.Scenario()
        self.Edit(scenario, "media.json", lambda _: LIBRARY)
        one, two = os.path.join(self.tmp, "one.jpg"), os.path.join(self.tmp, "two.jpg")
        for path, size in ((one, 100), (two, 300)):
            with open(path, "wb") as f:
                f.write(os.urandom(size))
        picture = os.path.join(self.tmp, "thumb.png")
        back = os.path.join(self.tmp, "back.jpg")
        imports = [{"ID": "DCIM/one.jpg", "Path": one, "Param": "one"}, {"ID": "DCIM/two.jpg", "Path": two}]
        calls = [
            "ConnectToDevice",
            'GetPhoto={"album":"3","start":0,"count":50}',
            "GetPhotoAlbum",
            "GetMusicAlbum",
            "GetRingtone",
            "ImportPhoto=" + json.dumps({"items": json.dumps(imports), "album": "3"}),
            "DeletePhoto=" + json.dumps({"items": json.dumps([{"ID": "p1", "Path": "/DCIM/p1.jpg"}])}),
            "GetPhotoShortcut=" + json.dumps({"id": "p3", "width": 96, "path": "/DCIM/p3.jpg", "picture": picture}),
            'GetMediaPlayUrl={"path":"/DCIM/two.jpg"}',
            'FileSystem.CreateDir={"parent":"/sdcard","name":"New"}',
            "FileSystem.CopyFileToDevice=" + json.dumps({"items": json.dumps([{"ID": "a.jpg", "Path": one}]),
                                                         "target": "/sdcard/New"}),
            'FileSystem.GetFileList={"dir":"/sdcard","recursive":1}',
            "FileSystem.CopyFileToLocal=" + json.dumps({"items": json.dumps([{"Path": "/sdcard/New/a.jpg",
                                                                              "ID": back}])}),
            'FileSystem.DeleteFile={"path":"/sdcard/New/a.jpg"}',
        ]
        host = self.HostOnPhone(scenario, calls)
        lines = host.wait_for(lambda lines: "GetMediaPlayUrl" in Results(lines))
        with urllib.request.urlopen(Results(lines)["GetMediaPlayUrl"]["result"], timeout=10) as answer:
            with open(two, "rb") as f:
                self.assertEqual(answer.read(), f.read())
        lines = host.wait_for(lambda lines: "FileSystem.DeleteFile" in Results(lines))
        results = Results(lines)
        self.assertEqual({name: line["code"] for name, line in results.items()},
                         {call.partition("=")[0]: 0 for call in calls})
        lists = {line["call"]: line["list"] for line in lines if "list" in line}
        self.assertEqual(lists["GetPhoto"], [p for p in PHOTOS if p["AlbumID"] == "3"])
        self.assertEqual(lists["GetRingtone"], RINGTONES)
        self.assertEqual(results["GetPhotoAlbum"]["result"], LIBRARY["albums"]["photo"])
        self.assertEqual([a["AlbumID"] for a in results["GetMusicAlbum"]["result"]],
                         [a["AlbumID"] for a in MUSIC_ALBUMS] + ["1000"])
        progress = [line["progress"] for line in lines if line.get("call") == "ImportPhoto" and "progress" in line]
        self.assertEqual([(p["kind"], p["step"], p["first"], p["second"]) for p in progress],
                         [(2, 1, 400.0, 100.0), (2, 2, 400.0, 400.0)])
        self.assertEqual([r["Path"] for r in results["ImportPhoto"]["result"]], ["DCIM/one.jpg", "DCIM/two.jpg"])
        with open(picture, "rb") as f:
            self.assertEqual(struct.unpack(">I", f.read(20)[16:20])[0], 96)
        with open(one, "rb") as f, open(back, "rb") as g:
            self.assertEqual(f.read(), g.read())
        self.assertIn("/sdcard/New/a.jpg", [e["Path"] for e in results["FileSystem.GetFileList"]["result"]])
        self.assertFalse(os.path.exists(os.path.join(scenario, "fs", "sdcard", "New", "a.jpg")))
        with open(os.path.join(scenario, "media.json"), encoding="utf-8") as f:
            photos = json.load(f)["items"]["3"]
        self.assertEqual([p["ID"] for p in photos], ["p0", "p2", "p3", "p4", "p5", "1001", "1002"])


if __name__ == "__main__":
    unittest.main()
