"""The sample host's voice-memo calls against a simulated iPhone: the recordings in text order of their ids, an
added file that is no audio, a store upload the phone refuses, the date of a new recording before and after the
phone's offset; the frame's cases through the probe (a list without a callback, results of failed changes,
requests that are not JSON) and two additions on two threads of one device."""
import datetime
import json
import os
import unittest

import catalogscene as scene
from iosprobe import Host, NeedsHost

OFFSET = 7200


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


def Store(rows, z_max):
    files = scene.store(rows, z_max)
    for row in rows:
        files[row["ZPATH"][len(scene.MEDIA_ROOT):]] = b"audio %d" % row["Z_PK"]
    return files


def Recordings(phone):
    folder = os.path.join(phone.root, "Recordings")
    tree = {}
    for base, _, names in os.walk(folder):
        for name in names:
            with open(os.path.join(base, name), "rb") as f:
                tree[os.path.relpath(os.path.join(base, name), folder)] = f.read()
    return tree


class HostVoiceMemoTest(NeedsHost, scene.CatalogueTestCase):
    MEDIA = ["first.m4a", "noise.mp3"]
    ROWS = [scene.recording(2, "Two"), scene.recording(10, "Ten"), scene.recording(9, "Nine")]

    def Phone(self, files, flags=None):
        return self.AddPhone(self.Udid(0), values={"ProductVersion": "9.3", "TimeZoneOffsetFromUTC": float(OFFSET)},
                             files=files, flags=dict({"Paired": True}, **(flags or {})))

    def test_list_add_and_dates(self):
        items = [{"Path": self.Media("first.m4a")}, {"Path": self.Media("noise.mp3")}]
        host = Host.Connecting(self, Call("GetVoiceMemo", user="before"), Call("AddVoiceMemo", items=items),
                               Call("GetVoiceMemo", user="after"))
        phone = self.Phone(Store(self.ROWS, 10))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        before = host.Next({"call": "GetVoiceMemo", "user": "before"})["list"]
        self.assertEqual(["10", "2", "9"], [m["ID"] for m in before])
        self.assertEqual(0, host.Next({"call": "GetVoiceMemo"})["code"])
        added = host.Next({"call": "AddVoiceMemo"}, timeout=60)
        self.assertEqual(0, added["code"], added)
        (memo,) = added["result"]  # the file that is no audio gives no record
        self.assertEqual(("11", "first", "/Recordings/11.m4a"), (memo["ID"], memo["ShowName"], memo["Path"]))
        after = {m["ID"]: m for m in host.Next({"call": "GetVoiceMemo", "user": "after"})["list"]}
        self.assertEqual(["10", "11", "2", "9"], sorted(after))
        with open(self.Media("first.m4a"), "rb") as f:
            self.assertEqual(f.read(), Recordings(phone)["11.m4a"])

        def When(text):
            return datetime.datetime.strptime(text, "%Y/%m/%d %H:%M:%S")

        # The result is written with offset 0, the listing with the phone's.
        self.assertEqual(OFFSET, (When(after["11"]["Date"]) - When(memo["Date"])).total_seconds())
        with open(os.path.join(self.tmp, "log", "TavroKelvoro.log"), encoding="utf-8", errors="replace") as f:
            log = f.read()
        self.assertLess(log.index("AddVoiceMemo begin"), log.index("AddVoiceMemo end"))
        self.assertNotIn("GetVoiceMemo begin", log)

    def test_refused_store_upload_changes_nothing(self):
        flags = {"AFCFailWrite": {scene.STORE + ".orlinde-new": 18}}
        host = Host.Connecting(self, Call("AddVoiceMemo", items=[{"Path": self.Media("first.m4a")}]),
                               Call("DeleteVoiceMemo", items=[{"ID": "9"}]))
        phone = self.Phone(Store(self.ROWS, 10), flags)
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        before = Recordings(phone)
        add = host.Next({"call": "AddVoiceMemo"}, timeout=60)
        self.assertEqual((100000, ""), (add["code"], add.get("result", "")))
        self.assertEqual(100000, host.Next({"call": "DeleteVoiceMemo"}, timeout=60)["code"])
        self.assertEqual(before, Recordings(phone))


class VoiceMemoFrameTest(scene.CatalogueTestCase):
    MEDIA = ["first.m4a", "second.m4a"]

    def test_frame_cases(self):
        flags = {"AFCFailWrite": {scene.STORE + ".orlinde-new": 18}}
        phone, probe = self.Connected(scene.store([], 0), flags, {"ProductVersion": "9.3"})
        self.assertEqual({"code": 0}, probe("nolist", "getvoicememo"))
        self.assertEqual({"code": 0}, probe("nolist", "getebook", "ID_PDF"))
        self.assertEqual({"code": 2}, probe("nolist", "getebook", "PDF"))
        items = json.dumps([{"Path": self.Media("first.m4a")}], separators=(",", ":"))
        self.assertEqual({"code": 100000, "result": "as passed"}, probe("change", "addvoicememo", items))
        self.assertEqual({"code": 100000, "result": "as passed"}, probe("change", "deletevoicememo", '[{"ID":"1"}]'))
        for change in (["addvoicememo"], ["deletevoicememo"], ["importebook", "ID_PDF"], ["deleteebook"]):
            with self.subTest(change[0]):
                self.assertEqual({"code": 2, "result": "as passed"}, probe("change", *change, "{not"))
        self.assertEqual({"Recordings.db"}, set(Recordings(phone)))

    def test_two_threads_add_at_once(self):
        phone, probe = self.Connected(Store([scene.recording(5, "Five")], 5), values={"ProductVersion": "9.3"})
        items = [json.dumps([{"Path": self.Media(name)}], separators=(",", ":")) for name in ("first.m4a", "second.m4a")]
        for round_ in range(3):
            answer = probe("together", "addvoicememo", *items)
            self.assertEqual([0, 0], answer["codes"], answer)
            ids = sorted(json.loads(text)[0]["ID"] for text in answer["results"])
            rows = scene.read_store(phone.root, "SELECT Z_PK FROM ZRECORDING ORDER BY Z_PK")
            self.assertEqual(3 + 2 * round_, len(rows))
            self.assertTrue({int(i) for i in ids} <= {r[0] for r in rows})
            self.assertTrue(all(i + ".m4a" in Recordings(phone) for i in ids))


if __name__ == "__main__":
    unittest.main()
