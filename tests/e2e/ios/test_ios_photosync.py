"""The photo phase of the media sync through the device probe: the photo-sync list, each added photo or video
delivered under Photos/Thumbs/ with its trailer, the phone's further photo assets, the closing passes, and the
simulated iPhone applying the list to its photo database."""
import os
import struct
import unittest
import uuid as uuidlib

from iosprobe import private_tmp_available
from test_ios_mediasync import SYNC_DID_FINISH, MediaSyncTestCase
from iossim import photodb
from iossim.photodb import album_uuid, asset_uuid
from iossim.svc.atc import message

PLIST = "/Photos/Sync/PhotoLibrary.plist"
# The media sync's waits (as in the music tests), then the photo tries and the closing passes' tries.
PHOTO_WAITS = (4000, 10, 4000, 2000, 200, 10, 50, 300)
SYNCED = 3  # the synced photo of the library below, with its file on the phone
SYNCED_BYTES = b"synced photo bytes" * 10
MISSING = "00000000-0000-4000-8000-00000000DEAD"


def library(version):
    lib = photodb.Library(version)
    lib.Asset(1, saved=0)
    lib.Asset(SYNCED, saved=256, directory="PhotoData/Sync/100SYNCD", filename="IMG_0001.JPG",
              size=len(SYNCED_BYTES), content=SYNCED_BYTES)
    lib.Album(2, 1000, "Camera Roll", members=[1])
    lib.Album(5, 1552, "", members=[SYNCED])
    lib.Album(7, 1550, "Synced", members=[SYNCED])
    lib.Album(8, 1550, "Old", members=[SYNCED])
    return lib


class PhotoSyncTestCase(MediaSyncTestCase):
    def Photos(self, script=None, flags=None, version="10.3", udid=None, private_tmp=False):
        files = library(version).Files(wal=photodb.version_number(version) >= 700)
        kwargs = {"udid": udid} if udid else {}
        probe = self.Synced(script, flags=flags, private_tmp=private_tmp, photos=files,
                            values={"ProductVersion": version}, **kwargs)
        self.assertEqual(probe("atc", "wait", *PHOTO_WAITS), {"wait": PHOTO_WAITS[0]})
        self.assertTrue(probe("photo")["loaded"])
        return probe

    def Source(self, name, data):
        return self.Local(name, data)

    def Check(self, phone_path, data, asset):
        """The asset file: the source's bytes, then the 64-byte trailer with the asset's GUID."""
        written = self.PhoneBytes(phone_path)
        self.assertEqual(written[:-64], data)
        trailer, size = written[-64:], len(data)
        self.assertEqual(struct.unpack(">9I", trailer[:36]), (4035, 0, size, 0, 32, 0, 1, 12, size))
        self.assertEqual(trailer[36:52], uuidlib.UUID(asset).bytes)
        self.assertEqual(struct.unpack(">II", trailer[52:60]), (size + 64, 2))
        self.assertEqual(trailer[60:], b"imth")

    def Leftovers(self, probe):
        """As for the music sync, but the photo library's open database copy."""
        area = "/proc/%d/root/tmp/Orlinde" % probe.proc.pid
        return [n for n in super().Leftovers(probe) if not os.path.isfile(os.path.join(area, n, "Photos.sqlite"))]

    def Pings(self):
        return len(self.Sent("Ping"))


class PhotoSyncTest(PhotoSyncTestCase):
    def test_photo_and_video_delivered_and_applied(self):
        probe = self.Photos()
        x = self.Source("x.jpg", bytes(range(256)) * 400)  # one whole block
        clip = self.Source("clip.mov", os.urandom(250001))
        answer = self.Run(probe, "photo", x, clip)
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual(answer["failed"], [])
        id_x, id_clip = answer["UUIDs"]
        paths = {id_x: "/Photos/Thumbs/%s.mthmb" % id_x, id_clip: "/Photos/Thumbs/%s.mov" % id_clip}
        written = self.Written()
        self.assertEqual(written[0], PLIST)
        # The add list runs from the newest photo down.
        self.assertEqual(written[1:], [paths[id_clip], paths[id_x]])
        for asset, source in ((id_x, x), (id_clip, clip)):
            with open(source, "rb") as f:
                self.Check(paths[asset], f.read(), asset)
        self.assertEqual(self.Sent("MetadataSyncFinished")[0]["Params"],
                         {"SyncTypes": {"Photo": 1, "Data": 2}, "DataclassAnchors": {}})
        for asset in (id_x, id_clip):
            progress = [(m["Params"]["Dataclass"], m["Params"]["Progress"], m["Params"]["Total"])
                        for m in self.Sent("FileProgress") if m["Params"]["AssetID"] == asset]
            self.assertEqual(progress, [("Photo", 0.0, 0.0), ("Photo", 100.0, 100.0)])
        self.assertEqual([(m["Params"]["AssetID"], m["Params"]["AssetPath"]) for m in self.Sent("AssetCompleted")],
                         [(id_clip, paths[id_clip][1:]), (id_x, paths[id_x][1:])])
        self.assertEqual({r["AssetID"]: r["Verdict"] for r in self.sim.Requests(self.udid, "asset")},
                         {id_x: "good", id_clip: "good"})
        self.assertEqual(self.Sent("FileError"), [])
        # The manifest check's ping, a try and a delivery ping per photo, then whole closing passes of three
        # pings: SyncFinished comes after the phone applied the list, which a loaded machine may hold past the
        # first pass, but before the fourth.
        self.assertIn(self.Pings() - (1 + 2 * 2), (3, 6, 9))
        sizes = {id_x: 102400, id_clip: 250001}
        self.assertEqual(answer["progress"], [[2, 1, clip, 352401.0, 250001.0], [2, 2, x, 352401.0, 352401.0]])
        self.assertTrue(self.Posted(SYNC_DID_FINISH))
        self.assertTrue(self.SyncEnded())

        # The phone took both into its synced library; the library read again after the sync shows them.
        applied = self.sim.Requests(self.udid, "photosync")[-1]["Applied"]
        self.assertEqual(sorted(applied["Added"]), sorted([id_x, id_clip]))
        items = {i["uuid"]: i for i in probe("photodump")["items"]}
        for asset in (id_x, id_clip):
            self.assertEqual((items[asset]["saved"], items[asset]["size"]), (256, sizes[asset]))
            self.assertEqual(items[asset]["operator"], 0)
            self.assertEqual(len(self.PhoneBytes(items[asset]["path"])), sizes[asset])
        self.assertTrue(items[id_clip]["path"].endswith(".MOV"))
        self.assertIn(asset_uuid(SYNCED), items)

    def test_album_edits_and_removal_reach_the_database(self):
        # Both UUID forms: blobs before iOS 8, texts from it.
        for version, udid in (("7.1", "00008030-0000000000A7C071"), ("10.3", "00008030-0000000000A7C103")):
            with self.subTest(version=version):
                probe = self.Photos(version=version, udid=udid)
                trip = probe("photoaddalbum", "Trip")["album"]
                # The new album carries the bundle's default picture, an added photo.
                picture = [i["uuid"] for i in probe("photodump")["items"] if i["operator"] == 1]
                self.assertEqual(len(picture), 1)
                self.assertEqual(probe("photorename", 7, "Renamed"), {"rc": True})
                self.assertEqual(probe("photodelalbum", 8), {"rc": True})
                self.assertEqual(probe("photodel", SYNCED), {"rc": True})
                answer = self.Run(probe, "photo")
                self.assertEqual(answer["result"], 0, answer)
                self.assertEqual(self.Written(), [PLIST, "/Photos/Thumbs/%s.mthmb" % picture[0]])
                self.assertIn(self.Pings() - (1 + 2), (3, 6, 9))  # whole closing passes, as above
                dump = probe("photodump")
                albums = {a["uuid"]: a for a in dump["albums"]}
                items = {i["id"]: i["uuid"] for i in dump["items"]}
                self.assertEqual((albums[trip["uuid"]]["kind"], albums[trip["uuid"]]["name"]), (1550, "Trip"))
                self.assertEqual([items[m] for m in albums[trip["uuid"]]["members"]], picture)
                self.assertEqual(albums[album_uuid(7)]["name"], "Renamed")
                self.assertNotIn(album_uuid(8), albums)
                self.assertNotIn(asset_uuid(SYNCED), {i["uuid"] for i in probe("photodump")["items"]})
                self.assertFalse(os.path.exists(os.path.join(self.phone.root, "PhotoData/Sync/100SYNCD/IMG_0001.JPG")))
                # A rename alone: nothing asked for, SyncFinished with the manifest ends the first closing pass.
                pings = self.Pings()
                self.assertEqual(probe("photorename", albums[trip["uuid"]]["id"], "Trip2"), {"rc": True})
                self.assertEqual(self.Run(probe, "photo")["result"], 0)
                self.assertEqual(self.Pings() - pings, 1 + 3)
                names = {a["uuid"]: a["name"] for a in probe("photodump")["albums"]}
                self.assertEqual(names[trip["uuid"]], "Trip2")

    def test_empty_photo_and_the_fallback_copy_give_whole_files(self):
        # The direct create of the second photo's file is refused (both tries): it is assembled locally and copied.
        probe = self.Photos(private_tmp=True)
        empty = probe("photoadd", self.Source("empty.jpg", b""), 5)["photo"]
        data = os.urandom(5000)
        copied = probe("photoadd", self.Source("f.jpg", data), 5)["photo"]
        self.phone.flags["AFCFailOpen"] = {"/Photos/Thumbs/%s.mthmb" % copied["uuid"]: 2}
        answer = self.Run(probe, "photo")
        self.assertEqual((answer["result"], answer["failed"]), (0, []), answer)
        self.Check("/Photos/Thumbs/%s.mthmb" % empty["uuid"], b"", empty["uuid"])
        self.Check("/Photos/Thumbs/%s.mthmb" % copied["uuid"], data, copied["uuid"])
        # Both creates refused, the third open the copy's.
        self.assertEqual(self.phone.afc_refused_opens, {"/Photos/Thumbs/%s.mthmb" % copied["uuid"]: 3})
        self.assertEqual({r["AssetID"]: r["Verdict"] for r in self.sim.Requests(self.udid, "asset")},
                         {empty["uuid"]: "good", copied["uuid"]: "good"})
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])

    def test_nothing_left_in_the_private_area(self):
        probe = self.Photos(private_tmp=True)
        answer = self.Run(probe, "photo", self.Source("p.jpg", b"\xff\xd8" * 100))
        self.assertEqual(answer["result"], 0, answer)
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])


class PhotoAssetRequestTest(PhotoSyncTestCase):
    def Prepared(self, manifest, finish=True, udid=None):
        """A phone whose AssetManifest is the given one (SyncFinished after it unless finish is False), with the
        synced photo's local copy made."""
        steps = [{"Send": message("AssetManifest", {"AssetManifest": manifest})}]
        if finish:
            steps.append({"Send": message("SyncFinished")})
        probe = self.Photos({"MetadataSyncFinished": steps}, udid=udid)
        self.assertTrue(probe("photorepaircopy")["photorepaircopy"])
        return probe

    def test_without_an_add_list_photos_are_delivered_and_other_classes_fail(self):
        manifest = {"Photo": [{"AssetID": asset_uuid(SYNCED)}, {"AssetID": MISSING}], "Data": [{"AssetID": "D1"}]}
        probe = self.Prepared(manifest)
        answer = self.Run(probe, "photo")
        self.assertEqual(answer["result"], 0, answer)
        synced = "/Photos/Thumbs/%s.mthmb" % asset_uuid(SYNCED)
        self.assertEqual(self.Written(), [PLIST, synced])
        self.Check(synced, SYNCED_BYTES, asset_uuid(SYNCED))
        self.assertEqual([m["Params"]["AssetID"] for m in self.Sent("AssetCompleted")], [asset_uuid(SYNCED)])
        self.assertEqual([(m["Params"]["AssetID"], m["Params"]["ErrorCode"]) for m in self.Sent("FileError")],
                         [("D1", 3)])
        self.assertEqual((answer["failed"], answer["progress"]), ([], []))
        self.assertEqual(self.Pings(), 1 + 3 + 1)

    def test_with_an_add_list_a_photo_not_asked_for_is_passed_over(self):
        # Two added photos; the phone asks for the older one, the synced photo as "Data" and an unknown one.
        probe = self.Photos(udid="00008030-0000000000A7C0D1")
        self.assertTrue(probe("photorepaircopy")["photorepaircopy"])
        a = probe("photoadd", self.Source("a.jpg", b"A" * 300), 5)["photo"]
        b = probe("photoadd", self.Source("b.jpg", b"B" * 500), 5)["photo"]
        manifest = {"Photo": [{"AssetID": a["uuid"]}, {"AssetID": MISSING}], "Data": [{"AssetID": asset_uuid(SYNCED)}]}
        self.phone.scenario.services["ATC"] = {"MetadataSyncFinished": [
            {"Send": message("AssetManifest", {"AssetManifest": manifest})}, {"Send": message("SyncFinished")}]}
        answer = self.Run(probe, "photo")
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual(self.Written(), [PLIST, "/Photos/Thumbs/%s.mthmb" % a["uuid"],
                                          "/Photos/Thumbs/%s.mthmb" % asset_uuid(SYNCED)])
        self.assertEqual([m["Params"]["AssetID"] for m in self.Sent("AssetCompleted")], [a["uuid"], asset_uuid(SYNCED)])
        # The "Data" asset gets its file and then a file error; the unknown one nothing.
        self.assertEqual([(m["Params"]["AssetID"], m["Params"]["ErrorCode"]) for m in self.Sent("FileError")],
                         [(asset_uuid(SYNCED), 3)])
        # b (first in the list) was passed over; the index counts it.
        self.assertEqual(answer["progress"], [[2, 2, "", 800.0, 300.0]])
        self.assertEqual(answer["failed"], [])

    def test_a_photo_asked_for_as_data_is_delivered_without_a_file_error(self):
        # The add-list pass answers "Data" as it answers "Photo"; only the drains add the file error.
        probe = self.Photos(flags={"PhotoDataAssets": 1})
        answer = self.Run(probe, "photo", self.Source("d.jpg", b"D" * 40))
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual([(m["Params"]["AssetID"], m["Params"]["Dataclass"]) for m in self.Sent("AssetCompleted")],
                         [(answer["UUIDs"][0], "Data")])
        self.assertEqual(self.Sent("FileError"), [])
        self.assertEqual([(r["Dataclass"], r["Verdict"]) for r in self.sim.Requests(self.udid, "asset")],
                         [("Data", "good")])

    def test_closing_passes_end_at_the_fourth_without_sync_finished(self):
        probe = self.Prepared({}, finish=False)
        answer = self.Run(probe, "photo")
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual(self.Pings(), 1 + 4 * 3)
        self.assertTrue(self.SyncEnded())


class PhotoSyncFailureTest(PhotoSyncTestCase):
    def test_cancel_before_the_sync_and_in_a_closing_pass(self):
        # Before: the first try for the photo ends the sync, the photo is reported failed. With the first
        # report (the delivered photo's): the closing pass's first try.
        for cancel_at, udid, pings, completed in ((0, "00008030-0000000000A7C0C0", 1, 0),
                                                  (1, "00008030-0000000000A7C0C1", 1 + 2, 1)):
            with self.subTest(cancel_at=cancel_at):
                probe = self.Photos(udid=udid)
                answer = self.Run(probe, "photo", self.Source("c.jpg", b"C" * 50), "cancel", cancel_at)
                self.assertEqual(answer["result"], 1, answer)
                self.assertEqual(len(self.Sent("AssetCompleted")), completed)
                self.assertEqual(answer["failed"], answer["UUIDs"][completed:])
                self.assertEqual(self.Pings(), pings)
                self.assertFalse(self.SyncEnded())
                self.assertIn("EndATHostSync end", self.Log())

    def test_refused_plist_upload_stops_before_the_manifest(self):
        probe = self.Photos(flags={"AFCFailOpen": {PLIST: 99}}, private_tmp=True)
        answer = self.Run(probe, "photo", self.Source("r.jpg", b"R" * 10), offs=1)
        self.assertNotEqual(answer["result"], 0, answer)
        self.assertEqual(self.Sent("MetadataSyncFinished"), [])
        self.assertNotIn(PLIST, self.Written())
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])


if __name__ == "__main__":
    unittest.main()
