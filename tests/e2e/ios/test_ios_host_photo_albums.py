"""The sample host's photo-album edits against simulated iPhones: an album added, renamed and deleted, each by one
photo sync that the phone applies to its photo database, so that the next album listing shows it; a failing sync
answers its code with the result untouched, and an empty album id answers 104 without a sync."""
import json
import unittest

from iosprobe import Host, NeedsHost
from photoscene import PhotoTestCase
from test_ios_host_photo_list import album_library

ATC = "com.apple.atc"
# The photo syncs' waits at 25 %: their closing passes still give the phone 6 s for its SyncFinished.
WAIT_PERCENT = "25"


def Call(operation, **args):
    return "%s=%s" % (operation, json.dumps(args, separators=(",", ":")))


class HostPhotoAlbumEditTest(NeedsHost, PhotoTestCase):
    def setUp(self):
        super().setUp()
        self.env["TAVRO_TEST_WAIT_PERCENT"] = WAIT_PERCENT

    def Phone(self, version, services=None, flags=None):
        self.count += 1
        udid = "%040x" % (0x0c1d2e3f4a5b60718293a4b5c6d7e8f900000000 + self.count)
        self.udid = udid
        return self.AddPhone(udid, values={"ProductVersion": version, "ProductType": "iPhone8,1"},
                             files=album_library(version).Files(), flags=dict({"Paired": True}, **(flags or {})),
                             services=services or {})

    def Host(self, *calls):
        host = Host.Connecting(self, *calls, work="work%d" % self.count, wait=120)
        self.assertEqual(host.Next({"call": "ConnectToDevice"}, timeout=60)["code"], 0)
        return host

    def Syncs(self):
        return len([m for m in self.sim.Requests(self.udid, ATC) if m.get("Command") == "RequestingSync"])

    @staticmethod
    def Albums(host):
        line = host.Next({"call": "GetPhotoAlbum"}, timeout=60)
        assert line["code"] == 0, line
        return {a["AlbumID"]: (a["AlbumName"], a["CanImport"], a["CanDeleteChild"], a["CanDeleteAlbum"], a["Count"])
                for a in line["result"]}

    def InterEdits(self, version):
        self.Phone(version)
        host = self.Host(Call("AddPhotoAlbum", name="Trip2"), Call("GetPhotoAlbum"),
                         Call("UpdatePhotoAlbum", album="29", name="Renamed"), Call("GetPhotoAlbum"),
                         Call("DeletePhotoAlbum", album="29"), Call("GetPhotoAlbum"),
                         Call("UpdatePhotoAlbum", album="", name="x"), Call("DeletePhotoAlbum", album=""))
        added = host.Next({"call": "AddPhotoAlbum"}, timeout=60)
        self.assertEqual(0, added["code"], added)
        self.assertEqual({"AlbumID": "30", "AlbumName": "Trip2", "CanImport": 1, "CanDeleteChild": 1,
                          "CanDeleteAlbum": 1, "Count": 1}, added["result"])
        self.assertEqual(1, self.Syncs())
        albums = self.Albums(host)
        self.assertEqual(("Trip2", 1, 1, 1, 1), albums["30"])  # the bundle's default picture
        self.assertEqual(("Synced", 1, 1, 1, 1), albums["29"])
        self.assertEqual(0, host.Next({"call": "UpdatePhotoAlbum"}, timeout=60)["code"])
        self.assertEqual(2, self.Syncs())
        self.assertEqual(("Renamed", 1, 1, 1, 1), self.Albums(host)["29"])
        self.assertEqual(0, host.Next({"call": "DeletePhotoAlbum"}, timeout=60)["code"])
        self.assertEqual(3, self.Syncs())
        albums = self.Albums(host)
        self.assertNotIn("29", albums)
        self.assertIn("30", albums)
        self.assertEqual(104, host.Next({"call": "UpdatePhotoAlbum"})["code"])
        self.assertEqual(104, host.Next({"call": "DeletePhotoAlbum"})["code"])
        self.assertEqual(3, self.Syncs())

    def test_edits_ios9(self):
        self.InterEdits("9.3")

    def test_edits_ios7(self):
        self.InterEdits("7.1")

    def test_edits_ios16(self):
        self.InterEdits("16.4")

    def test_failing_sync_leaves_the_result(self):
        self.Phone("9.3", services={"ATC": {"Connect": [{"Close": True}]}})
        host = self.Host(Call("AddPhotoAlbum", name="Trip2"), Call("DeletePhotoAlbum", album="29"))
        added = host.Next({"call": "AddPhotoAlbum"}, timeout=60)
        self.assertEqual(4001, added["code"], added)
        self.assertEqual("", added.get("result", ""))
        self.assertEqual(4001, host.Next({"call": "DeletePhotoAlbum"}, timeout=60)["code"])

    def test_failed_edits_go_with_the_next_photo_sync(self):
        # The first two syncs cannot reach the sync service; their new album and rename stay in the library and
        # the next edit's sync carries them with its own.
        self.Phone("9.3", flags={"RefuseServiceStarts": {ATC: 2}})
        host = self.Host(Call("AddPhotoAlbum", name="Lost"), Call("UpdatePhotoAlbum", album="29", name="Kept"),
                         Call("AddPhotoAlbum", name="Trip2"), Call("GetPhotoAlbum"))
        added = host.Next({"call": "AddPhotoAlbum"}, timeout=60)
        self.assertEqual((4001, ""), (added["code"], added.get("result", "")))
        self.assertEqual(4001, host.Next({"call": "UpdatePhotoAlbum"}, timeout=60)["code"])
        self.assertEqual(0, self.Syncs())
        added = host.Next({"call": "AddPhotoAlbum"}, timeout=60)
        self.assertEqual(0, added["code"], added)
        self.assertEqual(("31", "Trip2"), (added["result"]["AlbumID"], added["result"]["AlbumName"]))
        self.assertEqual(1, self.Syncs())
        albums = self.Albums(host)
        self.assertEqual(("Lost", 1, 1, 1, 1), albums["30"])
        self.assertEqual(("Trip2", 1, 1, 1, 1), albums["31"])
        self.assertEqual(("Kept", 1, 1, 1, 1), albums["29"])


if __name__ == "__main__":
    unittest.main()
