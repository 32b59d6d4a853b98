"""The sample host's photo imports into the camera roll and camera-roll deletions through the companion app on a
simulated iPhone: the request texts byte for byte, renamed videos, progress, the answered photos; the channel's
outcomes (no app, refused connects, a refused, garbled or silent opener, a hang-up, split and lying replies, an
unanswered announcement), names that try to leave the drop folder or change the request, the text limit, the free
space bound and the Wi-Fi road; imports into a user album and deletions of synced photos by the photo sync, and
requests that hold both kinds."""
import json
import os
import sys
import unittest

from iosprobe import Host, NeedsHost
from simtest import SimTestCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios"))
from iossim import photodb  # noqa: E402

APP = "com.zentrova.Orlinde"
DROP = "Documents/USBDownloadFile"
UDID = "00008030-0000C0A1AA5E6F70"
OPENER = b'{"filetype":4, "filepath":"", "progress":100, "totalprogress":100}'
# The waits for the app: 50 % gives an announcement's reply 5 s, room for a loaded machine; a test that waits out
# an unanswered announcement takes 10 % (1 s), one that waits out a silent opener 1 % (36 s).
WAIT_PERCENT = "50"
UNANSWERED_WAIT_PERCENT = "10"
SHORT_WAIT_PERCENT = "1"
# The photo syncs' waits at 25 %: their closing passes still give the phone 6 s for its SyncFinished.
SYNC_WAIT_PERCENT = "25"


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


def Library():
    """A camera roll whose highest file number is 6, with an older a.jpg in another folder; a synced photo; a user
    album."""
    lib = photodb.Library("9.3.5")
    lib.Asset(1, created=100.0, filename="IMG_0005.JPG", content=b"five")
    lib.Asset(2, created=200.0, directory="DCIM/099APPLE", filename="a.jpg", content=b"older a")
    lib.Asset(3, created=300.0, filename="IMG_0006.MOV", duration=2.0, content=b"six")
    lib.Asset(8, saved=256, created=400.0, directory="PhotoData/Sync/100SYNCD", filename="IMG_0001.JPG",
              size=6, content=b"synced")
    lib.Album(2, 1000, "Camera Roll", members=[1, 2, 3])
    lib.Album(4, 1552, "", members=[8])
    lib.Album(7, 1550, "Trip", members=[])
    return lib


class HostPhotoAppTest(NeedsHost, SimTestCase):
    def setUp(self):
        super().setUp()
        self.env["TAVRO_TEST_WAIT_PERCENT"] = WAIT_PERCENT

    def Phone(self, app=True, flags=None, faults=None, number=0):
        flags = dict({"Paired": True}, **(flags or {}))
        if faults is not None:
            flags["CompanionApp"] = faults
        apps = {APP: {"/%s/" % DROP: None}} if app else {}
        return self.AddPhone(UDID[:-2] + "%02d" % number, files=Library().Files(), flags=flags, apps=apps)

    def Local(self, name, data):
        path = os.path.join(self.tmp, "local", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def Items(self, *names):
        return [{"ID": name, "Path": self.Local(name.replace("/", "_") or "empty", name.encode() * 3)} for name in names]

    @staticmethod
    def Companion(phone):
        return phone.Requests("companion")

    @staticmethod
    def Texts(phone):
        return [entry["Text"] for entry in phone.Requests("companion") if "Text" in entry]

    @staticmethod
    def Ended(host, call, timeout=60):
        """The call's result line, after its progress lines."""
        line = host.Next({"call": call}, timeout=timeout)
        while "code" not in line:
            line = host.Next({"call": call}, timeout=timeout)
        return line

    def Log(self):
        with open(os.path.join(self.tmp, "log", "TavroKelvoro.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_camera_roll_import_through_the_app(self):
        phone = self.Phone()
        first = self.Items("clip.MOV", "a.jpg", "b.jpg")
        second = self.Items("c.png", "d.mp4")
        host = Host.Connecting(self, Call("ImportPhoto", items=first, album="10003"),
                               Call("ImportPhoto", items=second, album="ID_CameraVideo"))
        self.assertEqual(0, host.Next({"call": "ConnectToDevice"})["code"])
        sizes = [os.path.getsize(item["Path"]) for item in first]
        reports = []
        line = host.Next({"call": "ImportPhoto"}, timeout=60)
        while "progress" in line:
            reports.append(line["progress"])
            line = host.Next({"call": "ImportPhoto"}, timeout=60)
        self.assertEqual(0, line["code"], line)
        self.assertEqual([(3, 1, sum(sizes), sizes[0]), (3, 2, sum(sizes), sizes[0] + sizes[1]),
                          (3, 3, sum(sizes), sum(sizes))],
                         [(r["kind"], r["step"], r["first"], r["second"]) for r in reports])
        photos = line["result"]
        self.assertEqual(["IMG_0007.MOV", "a.jpg", "b.jpg"], [p["ShowName"] for p in photos])
        self.assertEqual(["/DCIM/100APPLE/IMG_0007.MOV", "/DCIM/100APPLE/a.jpg", "/DCIM/100APPLE/b.jpg"],
                         [p["Path"] for p in photos])
        self.assertNotIn("2", [p["ID"] for p in photos])  # the older a.jpg is not answered
        self.assertEqual([sizes[0], sizes[1], sizes[2]], [p["Size"] for p in photos])
        self.assertEqual([1, 1, 1], [p["Exist"] for p in photos])
        self.assertEqual(OPENER, self.Texts(phone)[0])
        self.assertEqual([b'{"filetype":2, "filepath":"IMG_0007.MOV", "progress":100, "totalprogress":33}',
                          b'{"filetype":1, "filepath":"a.jpg", "progress":100, "totalprogress":66}',
                          b'{"filetype":1, "filepath":"b.jpg", "progress":100, "totalprogress":100}'],
                         self.Texts(phone)[1:4])
        for entry in self.Companion(phone):
            if "Words" in entry:
                self.assertEqual([1, 104, 0, len(entry["Text"]) + 4, len(entry["Text"])], entry["Words"])
        with open(os.path.join(phone.root, "DCIM", "100APPLE", "IMG_0007.MOV"), "rb") as f:
            self.assertEqual(b"clip.MOV" * 3, f.read())
        self.assertEqual([], os.listdir(os.path.join(phone.scenario.folder, "apps", APP, DROP)))
        # Photos use up numbers too: c.png takes 10, the video 11; the socket stays open for the next opener.
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual(0, line["code"], line)
        self.assertEqual(["c.png", "IMG_0011.mp4"], [p["ShowName"] for p in line["result"]])
        self.assertEqual([OPENER, b'{"filetype":1, "filepath":"c.png", "progress":100, "totalprogress":50}',
                          b'{"filetype":2, "filepath":"IMG_0011.mp4", "progress":100, "totalprogress":100}'],
                         self.Texts(phone)[4:])
        self.assertEqual([{"Connect": 1}], [e for e in self.Companion(phone) if "Words" not in e])
        log = self.Log()
        self.assertIn("import by app begin", log)
        self.assertLess(log.index("return import data"), log.rindex("ImportPhoto end"))

    def test_channel_outcomes(self):
        # (name, app installed, faults, import code, connects and refusals logged)
        rows = [("no app", False, {}, 2012, []),
                ("two refused connects", True, {"RefuseConnects": 2}, 2013, [{"Refused": 1}, {"Refused": 2}]),
                ("one refused connect", True, {"RefuseConnects": 1}, 0, [{"Refused": 1}, {"Connect": 2}]),
                ("opener refused", True, {"Opener": "refuse"}, 2014, [{"Connect": 1}]),
                ("opener without result", True, {"Opener": "noresult"}, 2014, [{"Connect": 1}]),
                ("opener not JSON", True, {"Opener": "garbled"}, 2014, [{"Connect": 1}]),
                ("replies split", True, {"Split": True}, 0, [{"Connect": 1}]),
                ("reply header lies", True, {"LyingHeader": True}, 3002, [{"Connect": 1}])]
        for number, (name, app, faults, code, connects) in enumerate(rows, 1):
            with self.subTest(name):
                phone = self.Phone(app=app, faults=faults, number=number)
                host = Host.Connecting(self, Call("ImportPhoto", items=self.Items("a.jpg"), album="10003"),
                                       work=name.replace(" ", "-"))
                try:
                    line = self.Ended(host, "ImportPhoto")
                finally:
                    host.close()
                    self.sim.Remove(phone.udid)
                self.assertEqual(code, line["code"], line)
                self.assertEqual(connects, [e for e in self.Companion(phone) if "Words" not in e])
                # The result lists what the app took once the channel was open; it is untouched before.
                expected = {0: ["a.jpg"], 3002: []}.get(code, "")
                self.assertEqual(expected, [p["ShowName"] for p in line["result"]] if expected else line["result"])

    def test_failed_announcements_and_sends(self):
        self.env["TAVRO_TEST_WAIT_PERCENT"] = UNANSWERED_WAIT_PERCENT
        # An unanswered second announcement ends the import with what the app took.
        phone = self.Phone(faults={"Unanswered": [2]}, number=20)
        host = Host.Connecting(self, Call("ImportPhoto", items=self.Items("a.jpg", "b.jpg", "c.jpg"), album="10003"))
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual((3002, ["a.jpg"]), (line["code"], [p["ShowName"] for p in line["result"]]), line)
        self.assertEqual(3, len(self.Texts(phone)))  # the opener and two announcements; c.jpg was not copied
        self.assertFalse(os.path.exists(os.path.join(phone.scenario.folder, "apps", APP, DROP, "c.jpg")))
        host.close()
        self.sim.Remove(phone.udid)
        # The app hangs up after its second reply (the batch's): the next opener fails to go out, the call after
        # connects again.
        phone = self.Phone(faults={"HangUpAfter": 2}, number=21)
        deletion = [{"ID": "1", "Path": "/DCIM/100APPLE/IMG_0005.JPG"}]
        host = Host.Connecting(self, *[Call("DeletePhoto", items=deletion)] * 3)
        self.assertEqual([0, 100000, 0], [self.Ended(host, "DeletePhoto")["code"] for _ in range(3)])
        self.assertEqual([{"Connect": 1}, {"Connect": 2}], [e for e in self.Companion(phone) if "Words" not in e])
        self.assertIn("send_buf fail", self.Log())

    def test_names_stay_in_the_drop_folder(self):
        phone = self.Phone(number=30)
        container = os.path.join(phone.scenario.folder, "apps", APP)
        quoted = 'a", "filetype":3, "b":"'
        host = Host.Connecting(self, Call("ImportPhoto", items=self.Items("../x.jpg"), album="10003"),
                               Call("ImportPhoto", items=self.Items("ok.jpg", "sub\\y.jpg"), album="10003"),
                               Call("ImportPhoto", items=self.Items(""), album="10003"),
                               Call("ImportPhoto", items=[{"ID": ".", "Path": self.Local("dot.jpg", b"d")}],
                                    album="10003"),
                               Call("ImportPhoto", items=self.Items("trip..1.jpg"), album="10003"),
                               Call("ImportPhoto", items=self.Items(quoted), album="10003"),
                               Call("ImportPhoto", items=[{"ID": "v" * 1010 + ".MOV", "Path": self.Local("v.mov", b"v")}],
                                    album="10003"))
        for _ in range(5):
            line = self.Ended(host, "ImportPhoto")
            self.assertEqual((2, ""), (line["code"], line["result"]), line)
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual((0, [quoted]), (line["code"], [p["ShowName"] for p in line["result"]]), line)
        # A video's long name is no obstacle: it goes to the app under its new name.
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual((0, ["IMG_0008.MOV"]), (line["code"], [p["ShowName"] for p in line["result"]]), line)
        texts = self.Texts(phone)
        self.assertEqual([OPENER], texts[:1])  # nothing went out for the refused names
        announcement = texts[1]
        self.assertEqual({"filetype": 1, "filepath": quoted, "progress": 100, "totalprogress": 100},
                         json.loads(announcement))
        written = sorted(os.path.relpath(os.path.join(base, name), container)
                         for base, _, names in os.walk(container) for name in names)
        self.assertEqual([], written)  # the one file went on to the camera roll
        self.assertTrue(os.path.isfile(os.path.join(phone.root, "DCIM", "100APPLE", quoted)))
        self.assertTrue(os.path.isfile(os.path.join(phone.root, "DCIM", "100APPLE", "IMG_0005.JPG")))  # no deletion

    def test_camera_roll_deletion_through_the_app(self):
        phone = self.Phone(number=40)
        items = [{"ID": "1", "Path": "/DCIM/100APPLE/IMG_0005.JPG"}, {"ID": "3", "Path": "/DCIM/100APPLE/IMG_0006.MOV"}]
        host = Host.Connecting(self, Call("DeletePhoto", items=items), Call("DeletePhoto", items="not json"))
        self.assertEqual(0, self.Ended(host, "DeletePhoto")["code"])
        self.assertEqual([OPENER, b'{"filetype":3, "filepath":"DCIM/100APPLE/IMG_0005.JPG", "progress":100, '
                                  b'"totalprogress":50}',
                          b'{"filetype":3, "filepath":"DCIM/100APPLE/IMG_0006.MOV", "progress":100, '
                          b'"totalprogress":100}'], self.Texts(phone))
        self.assertEqual(2, self.Ended(host, "DeletePhoto")["code"])
        self.assertEqual([], os.listdir(os.path.join(phone.root, "DCIM", "100APPLE")))
        self.assertNotIn("com.apple.atc", phone.started_services)  # no sync
        log = self.Log()
        self.assertIn("DeletePhoto end 0", log)
        host.close()
        self.sim.Remove(phone.udid)
        # A refused batch: every request was sent, nothing is deleted.
        phone = self.Phone(faults={"Deletion": "refuse"}, number=41)
        host = Host.Connecting(self, Call("DeletePhoto", items=items))
        self.assertEqual(100000, self.Ended(host, "DeletePhoto")["code"])
        self.assertEqual(3, len(self.Texts(phone)))
        self.assertEqual(["IMG_0005.JPG", "IMG_0006.MOV"], sorted(os.listdir(os.path.join(phone.root, "DCIM", "100APPLE"))))

    def test_request_text_limit(self):
        head, tail = b'{"filetype":3, "filepath":"', b'", "progress":100, "totalprogress":100}'
        path = "/DCIM/" + "p" * (1023 - len(head) - len(tail) - len("DCIM/"))
        phone = self.Phone(number=50)
        host = Host.Connecting(self, Call("DeletePhoto", items=[{"ID": "9", "Path": path + "q"}]),
                               Call("DeletePhoto", items=[{"ID": "9", "Path": path}]))
        self.assertEqual(2, self.Ended(host, "DeletePhoto")["code"])
        self.assertEqual([], self.Companion(phone))  # nothing connected for the text that is too long
        self.assertEqual(0, self.Ended(host, "DeletePhoto")["code"])
        frame = self.Companion(phone)[-1]
        self.assertEqual((1023, 1027, 1023 + 20), (len(frame["Text"]), frame["Words"][3], len(frame["Text"]) + 20))

    def test_silent_opener(self):
        self.env["TAVRO_TEST_WAIT_PERCENT"] = SHORT_WAIT_PERCENT
        phone = self.Phone(faults={"Opener": "silent"}, number=60)
        host = Host.Connecting(self, Call("DeletePhoto", items=[{"ID": "1", "Path": "/DCIM/100APPLE/IMG_0005.JPG"}]),
                               wait=120)
        self.assertEqual(2014, self.Ended(host, "DeletePhoto", timeout=100)["code"])
        self.assertIn("recv_buf_timeout fail", self.Log())

    def test_free_space_and_wifi(self):
        items = self.Items("a.jpg", "b.jpg")
        total = sum(os.path.getsize(item["Path"]) for item in items)
        phone = self.Phone(flags={"FSFreeBytes": total}, number=70)
        host = Host.Connecting(self, Call("ImportPhoto", items=items, album="10003"))
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual((6002, ""), (line["code"], line["result"]))
        self.assertEqual([], self.Companion(phone))
        self.assertIn("ImportPhoto InsufficientStorage", self.Log())
        host.close()
        self.sim.Remove(phone.udid)
        # Over Wi-Fi the camera roll takes the photo sync's road, where the album is none: 100000, nothing sent.
        udid = UDID[:-2] + "71"
        host = Host.Listening(self, "--invoke", json.dumps({"Msg": "AllowIOSWIFI", "State": "1", "ID": udid}),
                              "--call", "ConnectToDevice", "--call", Call("ImportPhoto", items=items, album="10003"),
                              work="wifi")
        host.Next({"code": 0, "result": ""})
        phone = self.Phone(flags={"USB": False, "WiFi": True}, number=71)
        self.assertEqual(1, host.Next({"event": "attached"})["mode"])
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual((100000, ""), (line["code"], line["result"]))
        self.assertEqual([], self.Companion(phone))
        self.assertNotIn("com.apple.atc", phone.started_services)

    def Syncs(self, phone):
        return len([m for m in phone.Requests("com.apple.atc") if m.get("Command") == "RequestingSync"])

    def SyncImport(self, flags=None):
        """An import of two files into a user album by the photo sync: both answered and listed, on the phone."""
        self.env["TAVRO_TEST_WAIT_PERCENT"] = SYNC_WAIT_PERCENT
        phone = self.Phone(number=80, flags=flags)
        items = self.Items("x.jpg", "clip.mov")
        items[0]["Param"] = "first"
        host = Host.Connecting(self, Call("ImportPhoto", items=items, album="7"), Call("GetPhoto", album="7", start=0,
                                                                                       count=10, user="trip"),
                               wait=120)
        line = self.Ended(host, "ImportPhoto", timeout=100)
        self.assertEqual(0, line["code"], line)
        self.assertEqual([], self.Companion(phone))
        self.assertEqual(1, self.Syncs(phone))
        self.assertEqual(1, len(phone.Requests("photosync")))  # the list was applied once
        photos = line["result"]
        self.assertEqual(2, len(photos), photos)
        self.assertTrue(all(p["Path"].startswith("/PhotoData/Sync/") for p in photos), photos)
        self.assertEqual([(0, 0, 0.0)] * 2, [(p["Width"], p["Height"], p["Duration"]) for p in photos])
        listed = host.Next({"call": "GetPhoto", "user": "trip"}, timeout=30)["list"]
        self.assertEqual(sorted(p["ID"] for p in photos), sorted(p["ID"] for p in listed))
        for photo in photos:
            self.assertTrue(os.path.isfile(os.path.join(phone.root, photo["Path"].lstrip("/"))), photo)

    def test_user_album_import_by_the_photo_sync(self):
        self.SyncImport()

    def test_photo_sync_import_read_again_after_a_late_phone(self):
        # The phone takes the photos in only after the library's first read past SyncFinished: the second try,
        # reading the library again, finds them.
        self.SyncImport({"PhotoListLate": 1})

    def test_deletions_by_the_photo_sync_and_mixed(self):
        self.env["TAVRO_TEST_WAIT_PERCENT"] = SYNC_WAIT_PERCENT
        synced = {"ID": "8", "Path": "/PhotoData/Sync/100SYNCD/IMG_0001.JPG"}
        camera = {"ID": "1", "Path": "/DCIM/100APPLE/IMG_0005.JPG"}
        phone = self.Phone(number=90)
        host = Host.Connecting(self, Call("DeletePhoto", items=[synced]), wait=120)
        self.assertEqual(0, self.Ended(host, "DeletePhoto", timeout=100)["code"])
        self.assertEqual([], self.Companion(phone))  # no channel
        self.assertEqual(1, self.Syncs(phone))
        self.assertFalse(os.path.exists(os.path.join(phone.root, synced["Path"].lstrip("/"))))
        self.assertIn("DeletePhoto end", self.Log())
        host.close()
        self.sim.Remove(phone.udid)
        # Both kinds: the app's items first, then the sync of the library's, whose code is the answer.
        phone = self.Phone(number=91)
        host = Host.Connecting(self, Call("DeletePhoto", items=[synced, camera]), wait=120, work="mixed")
        self.assertEqual(0, self.Ended(host, "DeletePhoto", timeout=100)["code"])
        kinds = [("app" if "Text" in m else "sync") for s, m in phone.requests
                 if (s == "companion" and "Text" in m) or (s == "com.apple.atc" and m.get("Command") == "RequestingSync")]
        self.assertEqual(["app", "app", "sync"], kinds)
        self.assertFalse(os.path.exists(os.path.join(phone.root, camera["Path"].lstrip("/"))))
        self.assertFalse(os.path.exists(os.path.join(phone.root, synced["Path"].lstrip("/"))))
        host.close()
        self.sim.Remove(phone.udid)
        # A refused batch answers 100000 and leaves the library's items alone: no sync.
        phone = self.Phone(number=92, faults={"Deletion": "refuse"})
        host = Host.Connecting(self, Call("DeletePhoto", items=[camera, synced]), wait=120, work="refused")
        self.assertEqual(100000, self.Ended(host, "DeletePhoto", timeout=100)["code"])
        self.assertEqual(0, self.Syncs(phone))
        self.assertTrue(os.path.exists(os.path.join(phone.root, synced["Path"].lstrip("/"))))

    def test_container_opened_again_after_a_reconnect(self):
        phone = self.Phone(number=95)
        host = Host.Connecting(self, Call("ImportPhoto", items=self.Items("a.jpg"), album="10003"), "DisConnectDevice",
                               "ConnectToDevice", Call("ImportPhoto", items=self.Items("b.jpg"), album="10003"))
        self.assertEqual(0, self.Ended(host, "ImportPhoto")["code"])
        self.assertEqual(0, host.Next({"call": "DisConnectDevice"})["code"])
        self.assertEqual(0, host.Next({"call": "ConnectToDevice"})["code"])
        line = self.Ended(host, "ImportPhoto")
        self.assertEqual((0, ["b.jpg"]), (line["code"], [p["ShowName"] for p in line["result"]]), line)
        self.assertEqual(2, phone.started_services.count("com.apple.mobile.house_arrest"))

    def test_user_album_import_with_a_missing_file_keeps_nothing(self):
        phone = self.Phone(number=85)
        good = self.Items("x.jpg")
        missing = [{"ID": "y.jpg", "Path": os.path.join(self.tmp, "local", "gone.jpg")}]
        later = self.Items("z.jpg")
        host = Host.Connecting(self, Call("ImportPhoto", items=good + missing, album="7"),
                               Call("ImportPhoto", items=later, album="7"), wait=120)
        line = self.Ended(host, "ImportPhoto", timeout=100)
        self.assertEqual((100000, ""), (line["code"], line["result"]), line)
        self.assertEqual(0, self.Syncs(phone))
        line = self.Ended(host, "ImportPhoto", timeout=100)
        self.assertEqual(0, line["code"], line)
        self.assertEqual(1, len(line["result"]))
        # The next sync carries only its own photo: the first call's photo was taken back.
        applied = [m["Applied"] for m in phone.Requests("photosync") if "Applied" in m]
        self.assertEqual([1], [len(a["Added"]) for a in applied])

    def test_two_imports_at_once_take_turns_on_the_channel(self):
        from iosprobe import Probe, PROBE
        if not PROBE:
            self.skipTest("IOS_DEVICE_PROBE is not set")
        phone = self.Phone(faults={"Split": True}, number=99)
        probe = Probe(self.env)
        self.addCleanup(probe.close)
        self.assertEqual({"wait": True}, probe("wait", phone.udid, "USB"))
        self.assertEqual({"connect": 0}, probe("connect"))
        work = os.path.join(self.tmp, "probe-work")
        os.makedirs(work)
        self.assertEqual({"monitorinit": 0}, probe("monitorinit", work))
        first, second = (json.dumps(self.Items(*names), separators=(",", ":"))
                         for names in (("a.jpg", "b.jpg"), ("c.jpg", "d.jpg")))
        answer = probe("together", "importphoto", "10003", first, second)
        self.assertEqual([0, 0], answer["codes"], answer)
        self.assertEqual([["a.jpg", "b.jpg"], ["c.jpg", "d.jpg"]],
                         [[p["ShowName"] for p in json.loads(text)] for text in answer["results"]])
        # Each exchange runs whole: its opener, then its own two announcements.
        kinds = [json.loads(text)["filetype"] for text in self.Texts(phone)]
        self.assertEqual([4, 1, 1, 4, 1, 1], kinds)

    def test_no_photo_library_below_ios_6(self):
        phone = self.AddPhone(UDID[:-2] + "98", values={"ProductVersion": "5.1.1"}, flags={"Paired": True},
                              apps={APP: {"/%s/" % DROP: None}})
        host = Host.Connecting(self, Call("ImportPhoto", items=self.Items("a.jpg"), album="10003"),
                               Call("DeletePhoto", items=[{"ID": "1", "Path": "/DCIM/100APPLE/IMG_0001.JPG"}]))
        self.assertEqual(7, self.Ended(host, "ImportPhoto")["code"])
        self.assertEqual(7, self.Ended(host, "DeletePhoto")["code"])
        self.assertEqual([], self.Companion(phone))
