"""The sample host's photo imports into the camera roll and camera-roll deletions through the companion app on a
simulated iPhone: the request texts byte for byte, renamed videos, progress, the answered photos; the channel's
outcomes (no app, refused connects, a refused, garbled or silent opener, a hang-up, split and lying replies, an
unanswered announcement), names that try to leave the drop folder or change the request, the text limit, the free
space bound and the Wi-Fi road."""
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
# The waits for the app: 10 % gives an announcement's reply 1 s; 1 % gives the opener's 36 s.
WAIT_PERCENT = "10"
SHORT_WAIT_PERCENT = "1"


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


def Library():
    """A camera roll whose highest file number is 6, with an older a.jpg in another folder."""
    lib = photodb.Library("9.3.5")
    lib.Asset(1, created=100.0, filename="IMG_0005.JPG", content=b"five")
    lib.Asset(2, created=200.0, directory="DCIM/099APPLE", filename="a.jpg", content=b"older a")
    lib.Asset(3, created=300.0, filename="IMG_0006.MOV", duration=2.0, content=b"six")
    lib.Album(2, 1000, "Camera Roll", members=[1, 2, 3])
    lib.Album(4, 1552, "", members=[])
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
        return [{"ID": name, "Path": self.Local(name.replace("/", "_"), name.encode() * 3)} for name in names]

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
