"""Media libraries through the companion app: list requests and replies, the music albums with the ringtone album,
uploads of each kind with progress and their failures, cancels, deletions, thumbnails and playback addresses."""
import json
import os
import struct
import unittest
import urllib.request

from androidprobe import AndroidTestCase

PLAY_QUERY = "?Play=1&pkg=com.zentrova.orlinde&module=orlindu"
MUSIC_ALBUMS = [{"AlbumID": str(n), "AlbumName": "Album %d" % n, "CanDeleteAlbum": 0, "CanDeleteChild": 1,
                 "CanImport": 1, "Count": n} for n in (1, 2, 3)]
RINGTONES = [{"ID": "r%d" % n, "Path": "/system/media/r%d.ogg" % n, "ShowName": "r%d" % n, "System": n < 4}
             for n in range(12)]
PHOTOS = [{"ID": "p%d" % n, "Path": "/DCIM/p%d.jpg" % n, "AlbumID": "3" if n % 2 else "4", "Size": n}
          for n in range(6)]
LIBRARY = {"albums": {"music": MUSIC_ALBUMS, "photo": [{"AlbumID": "3", "AlbumName": "Camera"}]},
           "items": {"3": PHOTOS, "6": RINGTONES}}


def Compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class MediaTestCase(AndroidTestCase):
    def Connected(self, app=None, library=LIBRARY, wifi=None, edition=0):
        """A connected device object of a phone with the media library; (probe, scenario)."""
        probe = self.DeviceProbe(edition=edition)
        scenario = self.Scenario()
        self.Edit(scenario, "media.json", lambda _: library)
        self.Edit(scenario, "app.json", lambda a: dict(a, **(app or {})))
        if wifi:
            self.phone = self.Phone("--wifi", wifi, scenario=scenario)
            probe("wifi", wifi)
        else:
            self.phone = self.PluggedPhone(probe, scenario)
            probe("usb", self.phone.serial)
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        return probe, scenario

    def Sent(self, scenario, since=0):
        """(type, data) of the requests the app received after the first `since`, the connect's left out."""
        return [(e["type"], e["data"]) for e in self.Log(scenario, "app.log")[since:]]

    def LocalFile(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def PhoneFile(self, scenario, path):
        with open(os.path.join(scenario, "fs", path.lstrip("/")), "rb") as f:
            return f.read()


class ListTest(MediaTestCase):
    def test_list_requests_carry_their_members_in_key_order_and_replies_pass_unchanged(self):
        probe, scenario = self.Connected()
        cases = [
            ("GetPhoto", {"album": "3", "start": 0, "count": 50}, "17", '{"AlbumID":"3","Limit":50,"Start":0}'),
            ("GetMusic", {"album": "9", "start": 2, "count": 5}, "14", '{"Limit":5,"Start":2,"iMusic":1}'),
            ("GetVideo", {"album": "v", "start": 1, "count": -1}, "15", '{"AlbumID":"v","Limit":-1,"Start":1}'),
            ("GetEBook", {"album": "b"}, "16", '{"AlbumID":"b"}'),
            ("GetRingtone", {}, "14", '{"Limit":-1,"Start":0,"iMusic":0}'),
        ]
        for name, args, command, data in cases:
            with self.subTest(name):
                before = len(self.Log(scenario, "app.log"))
                lines = probe("call", name, json.dumps(dict(args, user="u")))
                self.assertEqual(self.Sent(scenario, before), [(command, data)])
                self.assertEqual(lines[-1], {"call": name, "code": 0})
                self.assertEqual(lines[0]["user"], "u")
        lists = {name: probe("call", name, json.dumps(args))[0]["list"] for name, args, _, _ in cases}
        self.assertEqual(lists["GetPhoto"], [p for p in PHOTOS if p["AlbumID"] == "3"])
        self.assertEqual(lists["GetRingtone"], RINGTONES)
        self.assertEqual(lists["GetVideo"], [])
        for name, command in (("GetPhotoAlbum", "67"), ("GetVideoAlbum", "68"), ("GetEBookAlbum", "28")):
            before = len(self.Log(scenario, "app.log"))
            line = probe.last("call", name)
            self.assertEqual(self.Sent(scenario, before), [(command, "")])
            self.assertEqual(line["code"], 0)
        self.assertEqual(probe.last("call", "GetPhotoAlbum")["result"], LIBRARY["albums"]["photo"])

    def test_an_empty_reply_is_an_empty_list_and_a_failed_or_unreadable_one_calls_nothing(self):
        probe, _ = self.Connected(app={"replies": {"17": "", "15": "not json"}})
        self.assertEqual(probe("call", "GetPhoto", '{"album":"3","count":5}'),
                         [{"call": "GetPhoto", "list": [], "user": ""}, {"call": "GetPhoto", "code": 0}])
        self.assertEqual(probe("call", "GetVideo", '{"album":"3"}'), [{"call": "GetVideo", "code": 9}])
        self.phone.control("fault close 16")
        self.assertEqual(probe("call", "GetEBook", '{"album":"3"}'), [{"call": "GetEBook", "code": 5052}])

    def test_music_albums_end_with_the_ringtone_album(self):
        probe, scenario = self.Connected()
        ringtone_album = {"AlbumID": "1000", "AlbumName": "$Ringtones$", "CanDeleteAlbum": 0, "CanDeleteChild": 1,
                          "CanImport": 1, "Count": 12}
        self.assertEqual(probe.last("call", "GetMusicAlbum"),
                         {"call": "GetMusicAlbum", "code": 0, "result": MUSIC_ALBUMS + [ringtone_album]})
        self.assertEqual(self.Sent(scenario)[-2:], [("69", ""), ("14", '{"Limit":-1,"Start":0,"iMusic":0}')])

    def test_music_albums_that_are_empty_or_uncounted_stay_as_the_phone_gave_them_and_no_json_gives_9(self):
        probe, scenario = self.Connected()
        cases = [("", 0, ""), ("not json", 9, ""), ('{"a":1}', 0, {"a": 1})]
        for reply, code, result in cases:
            with self.subTest(reply=reply):
                self.Edit(scenario, "app.json", lambda a: dict(a, replies={"69": reply}))
                self.assertEqual(probe.last("call", "GetMusicAlbum"),
                                 {"call": "GetMusicAlbum", "code": code, "result": result})
        self.Edit(scenario, "app.json", lambda a: dict(a, replies={}))
        self.phone.control("fault close 14")
        self.assertEqual(probe.last("call", "GetMusicAlbum"),
                         {"call": "GetMusicAlbum", "code": 5052, "result": MUSIC_ALBUMS})

    def test_album_edits_answer_without_asking_the_phone(self):
        probe, scenario = self.Connected()
        before = len(self.Log(scenario, "app.log"))
        cases = [("AddPhotoAlbum", 0), ("DeletePhotoAlbum", 0), ("UpdatePhotoAlbum", 0), ("AddVideoAlbum", 0),
                 ("DeleteVideoAlbum", 0), ("AddMusicToPlayList", 0), ("AddMusicAlbum", 7), ("DeleteMusicAlbum", 7),
                 ("UpdateMusicAlbum", 7), ("UpdateVideoAlbum", 7)]
        for name, code in cases:
            self.assertEqual(probe.last("call", name)["code"], code, name)
        self.assertEqual(self.Sent(scenario, before), [])


class SecondEditionTest(MediaTestCase):
    def test_ringtones_leave_the_phones_own_out_and_the_play_address_names_the_same_package(self):
        probe, scenario = self.Connected(wifi="127.0.5.1", edition=1)
        request = '{"Limit":-1,"Start":0,"SystemRingtone":0,"iMusic":0}'
        self.assertEqual(probe("call", "GetRingtone")[0]["list"], [r for r in RINGTONES if not r["System"]])
        self.assertEqual(probe.last("call", "GetMusicAlbum")["result"][-1]["Count"], 8)
        self.assertEqual(self.Sent(scenario), [("14", request), ("69", ""), ("14", request)])
        self.assertEqual(probe.last("call", "GetMediaPlayUrl", '{"path":"/a b.mp3"}')["result"],
                         "http://127.0.5.1:22383/a b.mp3" + PLAY_QUERY)


class ImportTest(MediaTestCase):
    KINDS = [("ImportEBook", 2, "2", "Books/a.epub"), ("ImportPhoto", 3, "3", "DCIM/a.jpg"),
             ("ImportVideo", 4, "4", "Movies/a.mp4"), ("ImportMusic", 5, "5", "Music/a.mp3"),
             ("ImportRingtone", 6, "", "Ringtones/a.ogg")]

    def test_each_kind_stores_its_file_and_answers_the_new_record(self):
        probe, scenario = self.Connected(library={})
        for name, kind, album, path in self.KINDS:
            with self.subTest(name):
                data = bytes(range(256)) * kind
                items = json.dumps([{"ID": path, "Path": self.LocalFile(name, data), "Param": name}])
                before = len(self.Log(scenario, "app.log"))
                line = probe.last("call", name, json.dumps(dict({"items": items}, **({"album": "7"} if album else {}))))
                self.assertEqual(line["code"], 0)
                self.assertEqual([(r["Path"], r["Size"], r["ShowName"]) for r in line["result"]],
                                 [(path, len(data), os.path.basename(path))])
                request = self.Log(scenario, "app.log")[before]
                self.assertEqual((request["type"], request["size"]), ("26", len(data)))
                self.assertEqual(json.loads(request["headers"]["data"]),
                                 {"AlbumID": "7" if album else "", "Path": path, "Type": kind})
                self.assertEqual(self.PhoneFile(scenario, path), data)
        photos = probe("call", "GetPhoto", '{"album":"7","count":-1}')[0]["list"]
        self.assertEqual([p["Path"] for p in photos], ["DCIM/a.jpg"])

    def test_empty_uploads_send_nothing_and_answer_empty_lists(self):
        probe, scenario = self.Connected()
        before = len(self.Log(scenario, "app.log"))
        for name, _, _, _ in self.KINDS:
            for items in ("[]", "not json", '{"ID":"x"}'):
                self.assertEqual(probe.last("call", name, json.dumps({"items": items})),
                                 {"call": name, "code": 0, "result": []}, (name, items))
        self.assertEqual(self.Sent(scenario, before), [])

    def test_progress_runs_over_the_whole_request(self):
        probe, _ = self.Connected()
        items = json.dumps([{"ID": "DCIM/a.jpg", "Path": self.LocalFile("a", b"a" * 100), "Param": "first"},
                            {"ID": "DCIM/b.jpg", "Path": self.LocalFile("b", b"b" * 300), "Param": "second"}])
        lines = probe("call", "ImportPhoto", json.dumps({"items": items, "album": "3"}))
        reports = [line["progress"] for line in lines if "progress" in line]
        self.assertTrue(reports)
        for report in reports:
            self.assertEqual((report["kind"], report["first"]), (2, 400.0))
            low, high, text = (0, 100, "first") if report["step"] == 1 else (100, 400, "second")
            self.assertEqual(report["text"], text)
            self.assertTrue(low <= report["second"] <= high, report)
        self.assertEqual([r["second"] for r in reports if r["second"] in (100.0, 400.0)], [100.0, 400.0])
        self.assertEqual(len(lines[-1]["result"]), 2)

    def test_the_second_of_three_failing(self):
        probe, scenario = self.Connected(app={"refused": ["/Private"]})
        cases = [  # the second item, the code, the paths stored and listed, whether the third is sent
            ({"ID": "DCIM/2.jpg", "Path": os.path.join(self.tmp, "missing.jpg")}, 10, ["1", "3"], True),
            ({"ID": "Private/2.jpg", "Path": self.LocalFile("two", b"2")}, 3003, ["1"], False),
            ({"ID": "../../escape.jpg", "Path": self.LocalFile("two", b"2")}, -1, ["1"], False),
        ]
        for n, (second, code, stored, third_sent) in enumerate(cases):
            with self.subTest(code=code):
                folder = "Case%d/" % n
                items = [{"ID": folder + "1.jpg", "Path": self.LocalFile("one", b"1")}, second,
                         {"ID": folder + "3.jpg", "Path": self.LocalFile("three", b"3")}]
                before = len(self.Log(scenario, "app.log"))
                line = probe.last("call", "ImportPhoto", json.dumps({"items": json.dumps(items)}))
                self.assertEqual(line["code"], code)
                self.assertEqual([r["Path"] for r in line["result"]], [folder + s + ".jpg" for s in stored])
                uploads = [json.loads(e["data"])["Path"] for e in self.Log(scenario, "app.log")[before:]]
                self.assertEqual(folder + "3.jpg" in uploads, third_sent)

    def test_a_cancel_stops_before_the_next_file_and_keeps_what_was_stored(self):
        probe, scenario = self.Connected()
        items = json.dumps([{"ID": "DCIM/c%d.jpg" % n, "Path": self.LocalFile("c%d" % n, b"c" * n)}
                            for n in (1, 2, 3)])
        self.assertEqual(probe.last("import", 3, 0, items), {"code": 1, "result": "[]"})
        self.assertEqual(self.Sent(scenario)[1:], [])
        line = probe.last("import", 3, 2, items)
        self.assertEqual(line["code"], 1)
        self.assertEqual([r["Path"] for r in json.loads(line["result"])], ["DCIM/c1.jpg", "DCIM/c2.jpg"])
        self.assertFalse(os.path.exists(os.path.join(scenario, "fs", "DCIM", "c3.jpg")))

    def test_texts_with_blanks_quotes_ampersands_and_other_scripts_reach_the_app_unchanged(self):
        probe, scenario = self.Connected()
        path = 'DCIM/a b"c&d=\u00e9\u4e2d.jpg'
        items = json.dumps([{"ID": path, "Path": self.LocalFile("odd", b"odd")}])
        self.assertEqual(probe.last("call", "ImportPhoto", json.dumps({"items": items, "album": "x y&z"}))["code"], 0)
        upload = self.Log(scenario, "app.log")[-1]
        self.assertEqual(upload["data"], Compact({"AlbumID": "x y&z", "Path": path, "Type": 3}))
        self.assertEqual(self.PhoneFile(scenario, path), b"odd")
        picture = os.path.join(self.tmp, "thumb one.png")
        args = {"id": 'i d"&\u00e9', "width": 120, "path": "/" + path, "picture": picture}
        self.assertEqual(probe.last("call", "GetPhotoShortcut", json.dumps(args))["code"], 0)
        request = self.Log(scenario, "app.log")[-1]
        data = Compact({"ID": args["id"], "Path": args["path"], "Width": 120})
        encoded = "".join(c if c.isascii() and (c.isalnum() or c in "/.") else
                          "".join("%%%02X" % b for b in c.encode()) for c in data)
        self.assertEqual(request["path"], "/file?type=35&data=" + encoded)
        self.assertEqual((request["type"], request["data"]), ("35", data))
        with open(picture, "rb") as f:
            head = f.read(24)
        self.assertEqual((head[:8], struct.unpack(">I", head[16:20])[0]), (b"\x89PNG\r\n\x1a\n", 120))


class ThumbnailAndPlayTest(MediaTestCase):
    def test_thumbnails_of_each_kind_and_a_failed_one(self):
        probe, scenario = self.Connected()
        for name, command in (("GetPhotoShortcut", "35"), ("GetVideoShortcut", "102"), ("GetMusicShortcut", "103")):
            picture = os.path.join(self.tmp, name + ".png")
            line = probe.last("call", name, json.dumps({"id": "7", "width": 64, "path": "/x", "picture": picture}))
            self.assertEqual(line, {"call": name, "code": 0, "result": picture})
            self.assertEqual(self.Sent(scenario)[-1], (command, '{"ID":"7","Path":"/x","Width":64}'))
            with open(picture, "rb") as f:
                self.assertEqual(struct.unpack(">I", f.read(20)[16:20])[0], 64)
        self.phone.control("fault status 500")
        picture = os.path.join(self.tmp, "failed.png")
        line = probe.last("call", "GetPhotoShortcut", json.dumps({"id": "7", "width": 64, "picture": picture}))
        self.assertEqual(line["code"], 5500)
        self.assertFalse(os.path.exists(picture))

    def test_the_play_address_fetches_the_file_over_usb(self):
        probe, scenario = self.Connected()
        port = probe.last("state")["CommandPort"]
        url = probe.last("call", "GetMediaPlayUrl", '{"path":"/sdcard/Download/hello.txt"}')["result"]
        self.assertEqual(url, "http://127.0.0.1:%d/sdcard/Download/hello.txt%s" % (port, PLAY_QUERY))
        with urllib.request.urlopen(url, timeout=10) as answer:
            self.assertEqual(answer.read(), self.PhoneFile(scenario, "/sdcard/Download/hello.txt"))

    def test_over_wifi_files_go_to_the_phones_address(self):
        probe, scenario = self.Connected(wifi="127.0.5.2")
        items = json.dumps([{"ID": "DCIM/w.jpg", "Path": self.LocalFile("w", b"wifi")}])
        self.assertEqual(probe.last("call", "ImportPhoto", json.dumps({"items": items}))["code"], 0)
        self.assertEqual(self.PhoneFile(scenario, "/DCIM/w.jpg"), b"wifi")
        picture = os.path.join(self.tmp, "w.png")
        self.assertEqual(probe.last("call", "GetPhotoShortcut", json.dumps({"picture": picture, "width": 9}))["code"],
                         0)
        url = probe.last("call", "GetMediaPlayUrl", '{"path":"/DCIM/w.jpg"}')["result"]
        self.assertEqual(url, "http://127.0.5.2:22283/DCIM/w.jpg" + PLAY_QUERY)
        with urllib.request.urlopen(url, timeout=10) as answer:
            self.assertEqual(answer.read(), b"wifi")


class DeleteTest(MediaTestCase):
    def test_deletions_stop_at_the_first_failure(self):
        probe, scenario = self.Connected(app={"refused": ["/Private"]})
        library = {"items": {"3": [{"ID": "1", "Path": "/DCIM/1.jpg"}, {"ID": "2", "Path": "/DCIM/2.jpg"},
                                   {"ID": "3", "Path": "/Private/3.jpg"}, {"ID": "4", "Path": "/DCIM/4.jpg"}]}}
        self.Edit(scenario, "media.json", lambda _: library)
        cases = [([{"ID": "1", "Path": "/DCIM/1.jpg"}, {"ID": "9", "Path": "/none"}, {"ID": "2", "Path": "/x"}], -1,
                  ["2", "3", "4"]),
                 ([{"ID": "2", "Path": "/DCIM/2.jpg"}, {"ID": "3", "Path": "/Private/3.jpg"}, {"ID": "4"}], 3003,
                  ["3", "4"]),
                 ([], 0, ["3", "4"])]
        for items, code, left in cases:
            with self.subTest(code=code):
                before = len(self.Log(scenario, "app.log"))
                self.assertEqual(probe.last("call", "DeletePhoto", json.dumps({"items": json.dumps(items)}))["code"],
                                 code)
                self.assertEqual([i["ID"] for i in probe("call", "GetPhoto", '{"count":-1}')[0]["list"]], left)
                sent = self.Sent(scenario, before)[:-1]
                self.assertEqual(sent, [("23", Compact({"ID": i["ID"], "Path": i.get("Path", ""), "Type": 3}))
                                        for i in items[:2 if code else 3]])

    def test_each_kind_deletes_with_its_own_type(self):
        probe, scenario = self.Connected()
        for name, kind in (("DeleteEBook", 2), ("DeleteVideo", 4), ("DeleteMusic", 5), ("DeleteRingtone", 6)):
            self.assertEqual(probe.last("call", name, json.dumps({"items": '[{"ID":"r0","Path":"/p"}]'}))["code"],
                             0 if kind == 6 else -1)
            self.assertEqual(self.Sent(scenario)[-1], ("23", '{"ID":"r0","Path":"/p","Type":%d}' % kind))


if __name__ == "__main__":
    unittest.main()
