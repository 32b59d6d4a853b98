"""The whole media sync through the device probe: handshake, signed Sync plists, manifest check, the signed iTunes
database, each wanted track under /Airlock/Media with its cover, the reports to the phone and the sync end; and
its failures."""
import os
import plistlib
import re
import struct
import sys
import tempfile
import time
import unittest

from iosprobe import private_tmp_available
from test_ios_atc import HOST_GRAPPA, PREFS, UDID, AtcTestCase, prefs
from iossim.svc.atc import message

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "itdb"))
import itdb_ref  # noqa: E402
import make_import_media  # noqa: E402

RESOURCES = os.environ.get("TAVRO_BUNDLE_RESOURCES", "")
DB = "/iTunes_Control/iTunes/iTunesCDB"
KEY = "00112233445566778899aabbccddeeff"
AFC = "com.apple.afc"
SYNC_DID_FINISH = "com.apple.itunes-mobdev.syncDidFinish"
# The handshake's wait and poll, the manifest's long and short waits, the asset tries and the pause before a file.
WAITS = (4000, 10, 4000, 2000, 200, 10)


class MediaSyncTestCase(AtcTestCase):
    def setUp(self):
        super().setUp()
        self.media = make_import_media.make(os.path.join(tempfile.gettempdir(), "itdb-e2e-media"))

    def Synced(self, script=None, flags=None, private_tmp=False, database=None, udid=UDID, photos=None, values=None):
        """A probe on a phone with an iTunes database (and the photo library files of `photos`)."""
        if database is None:
            with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
                database = f.read()
        files = {PREFS: prefs(), DB: database, "/iTunes_Control/Sync/Media/": None,
                 "/iTunes_Control/Ringtones/Sync/": None}
        files.update(photos or {})
        probe = self.Phone(script, files=files, flags=dict({"DatabaseSigningKey": KEY}, **(flags or {})),
                           settings={"SyncHostGrappa": HOST_GRAPPA.hex(), "DatabaseSigningKey": KEY},
                           private_tmp=private_tmp, udid=udid, values=values)
        self.assertEqual(probe("atc", "wait", *WAITS), {"wait": WAITS[0]})
        return probe

    @staticmethod
    def Leftovers(probe):
        """The private temporary area's entries but the phone's Grappa file."""
        grappa = os.path.basename(probe("atc", "state")["Grappa"].get("path", ""))
        return [n for n in probe.TmpEntries() if n != grappa]

    def SyncEnded(self):
        """Whether the log holds the "Sync end" line."""
        return re.search(r"---Sync end$", self.Log(), re.M) is not None

    def Run(self, probe, *args, offs=2, seconds=5):
        """A mediasync command, once the phone has read its `offs` power assertions off (the manifest check's and
        the sync end's)."""
        def count():
            return sum(1 for m in self.Sent("PowerAssertion") if m["Params"] == {"Enable": False})
        expected = count() + offs
        answer = probe("mediasync", *args)
        deadline = time.monotonic() + seconds
        while count() < expected and time.monotonic() < deadline:
            time.sleep(0.02)
        return answer

    def Posted(self, name, seconds=5):
        """Whether the phone got the notification (the post is not answered, so it may come a little later)."""
        deadline = time.monotonic() + seconds
        while name not in self.sim.PostedNotifications(self.udid) and time.monotonic() < deadline:
            time.sleep(0.02)
        return name in self.sim.PostedNotifications(self.udid)

    def File(self, name):
        return os.path.join(self.media, name)

    def Written(self):
        """The phone paths AFC wrote, in order."""
        return [r["Path"] for r in self.sim.Requests(self.udid, AFC) if r.get("Op") == "write"]

    def PhoneBytes(self, path):
        with open(os.path.join(self.phone.root, path.lstrip("/")), "rb") as f:
            return f.read()


class MusicSyncTest(MediaSyncTestCase):
    def test_two_tracks_one_with_a_cover(self):
        probe = self.Synced()
        a, b = self.File("My.Song.mp3"), self.File("cover.m4a")
        answer = self.Run(probe, "music", a, b)
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual(answer["failed"], [])
        id_a, id_b = (str(i) for i in answer["SyncIDs"])
        written = self.Written()
        plists = [p for p in written if "/Sync/" in p]
        self.assertEqual(len(plists), 3, written)
        self.assertEqual(written[:3], plists)
        self.assertEqual(written[3:], [DB, "/Airlock/Media/" + id_a, "/Airlock/Media/" + id_b,
                                       "/Airlock/Media/Artwork/" + id_b])
        verdicts = {r["Path"]: r["Verdict"] for r in self.sim.Requests(self.udid, "syncplist")}
        self.assertEqual(sorted(verdicts.values()), ["good", "good", "signed"], verdicts)
        self.assertEqual(self.sim.Requests(self.udid, "itunescdb")[-1]["Verdict"], "signed")
        for asset, path in ((id_a, a), (id_b, b)):
            with open(path, "rb") as f:
                self.assertEqual(self.PhoneBytes("/Airlock/Media/" + asset), f.read())

        finished = self.Sent("MetadataSyncFinished")
        self.assertEqual(len(finished), 1)
        self.assertEqual(finished[0]["Params"], {"SyncTypes": {"Media": 1, "Ringtone": 1},
                                                 "DataclassAnchors": {"Media": "12", "Ringtone": "14"}})
        for asset in (id_a, id_b):
            progress = [m["Params"] for m in self.Sent("FileProgress") if m["Params"]["AssetID"] == asset]
            self.assertTrue(progress, asset)
            self.assertEqual({(p["Dataclass"], p["Total"]) for p in progress}, {("Media", 1.0)})
            self.assertEqual(progress[-1]["Progress"], 1.0)
        completed = [m["Params"] for m in self.Sent("AssetCompleted")]
        self.assertEqual([c["AssetID"] for c in completed], [id_a, id_b])
        for c in completed:
            self.assertRegex(c["AssetPath"], r"^/iTunes_Control/Music/F\d\d/[^/:]+$")
            self.assertEqual(c["Dataclass"], "Media")
        self.assertEqual(self.Sent("FileError"), [])
        self.assertTrue(self.Posted(SYNC_DID_FINISH))

        sizes = [os.path.getsize(a), os.path.getsize(b)]
        progress = answer["progress"]
        self.assertTrue(progress)
        self.assertEqual({(p[0], p[3]) for p in progress}, {(2, float(sum(sizes)))})
        self.assertEqual(sorted({(p[1], p[2]) for p in progress}), [(1, a), (2, b)])
        self.assertEqual(progress[-1][4], float(sum(sizes)))
        self.assertEqual([p[4] for p in progress], sorted(p[4] for p in progress))
        log = self.Log()
        self.assertIn("Sync begin", log)
        self.assertTrue(self.SyncEnded())

    def test_delete_removes_that_file_only(self):
        probe = self.Synced()
        answer = self.Run(probe, "music", self.File("My.Song.mp3"), self.File("cover.m4a"))
        self.assertEqual(answer["result"], 0, answer)
        location = self.Sent("AssetCompleted")[0]["Params"]["AssetPath"]
        other = self.Sent("AssetCompleted")[1]["Params"]["AssetPath"]
        for path in (location, other):  # the phone files its deliveries where the database says
            full = os.path.join(self.phone.root, path.lstrip("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(b"track")
        before = len(self.sim.Requests(self.udid, AFC))
        answer = self.Run(probe, "delete", answer["SyncIDs"][0])
        self.assertEqual(answer["result"], 0, answer)
        removed = [r["Path"] for r in self.sim.Requests(self.udid, AFC)[before:] if r.get("Op") == "remove"]
        self.assertEqual(removed, [location])
        self.assertTrue(os.path.exists(os.path.join(self.phone.root, other.lstrip("/"))))

    def test_no_models(self):
        probe = self.Synced()
        answer = self.Run(probe, "none")
        self.assertEqual((answer["result"], answer["progress"], answer["failed"]), (0, [], []))
        self.assertEqual(self.Sent("MetadataSyncFinished")[0]["Params"], {"SyncTypes": {}, "DataclassAnchors": {}})
        self.assertEqual(self.Written(), [])
        self.assertTrue(self.Posted(SYNC_DID_FINISH))


class RingtoneSyncTest(MediaSyncTestCase):
    def test_ringtone_delivered_and_listed_by_the_catalogue(self):
        probe = self.Synced()
        ring = self.File("ring.m4r")
        answer = self.Run(probe, "ringtone", ring)
        self.assertEqual((answer["result"], answer["ringtoneSync"], answer["failed"]), (0, True, []), answer)
        asset = str(answer["SyncIDs"][0])
        written = self.Written()
        self.assertEqual(len([p for p in written[:3] if "/Sync/" in p]), 3, written)
        self.assertEqual(written[3:5], [DB, "/Airlock/Media/" + asset])
        self.assertNotIn("/Airlock/Media/Artwork/" + asset, written)
        with open(ring, "rb") as f:
            data = f.read()
        self.assertEqual(self.PhoneBytes("/Airlock/Media/" + asset), data)
        # Without a media library model the ringtone is inserted by the ringtone plist only.
        verdicts = {r["Path"]: r["Verdict"] for r in self.sim.Requests(self.udid, "syncplist")}
        self.assertEqual(sorted(verdicts.values()), ["good", "good", "signed"], verdicts)
        self.assertEqual(self.Sent("MetadataSyncFinished")[0]["Params"]["SyncTypes"], {"Media": 1, "Ringtone": 1})
        completed = [m["Params"] for m in self.Sent("AssetCompleted")]
        self.assertEqual([(c["AssetID"], c["Dataclass"]) for c in completed], [(asset, "Ringtone")])
        self.assertEqual({m["Params"]["Dataclass"] for m in self.Sent("FileProgress")}, {"Ringtone"})
        # The media sync's upload reports, then the catalogue's own copy (one block each).
        self.assertEqual(answer["progress"], [[1, 1, ring, float(len(data)), float(len(data))]] * 2)
        # The catalogue's own sync then places the file and lists it.
        name = os.path.basename(completed[0]["AssetPath"])
        listed = plistlib.loads(self.PhoneBytes("/iTunes_Control/iTunes/Ringtones.plist"))["Ringtones"]
        self.assertEqual(listed[name]["PID"], answer["SyncIDs"][0])
        self.assertEqual(self.PhoneBytes(completed[0]["AssetPath"]), data)


class MusicSyncFailureTest(MediaSyncTestCase):
    def test_no_handshake_is_4001_after_the_sync_end(self):
        probe = self.Synced({"HostInfo": []})
        answer = self.Run(probe, "music", self.File("My.Song.mp3"), offs=1)
        self.assertEqual(answer["result"], 4001, answer)
        self.assertEqual(self.Written(), [])
        log = self.Log()
        self.assertIn("ATHostConnection fail", log)
        self.assertIn("EndATHostSync end", log)
        self.assertTrue(self.SyncEnded())

    def test_a_phone_that_hangs_up_after_each_sync(self):
        # The phone closes the connection after each sync: at once (the next sync finds it closed) or while the
        # next sync waits for its answer. The computer is introduced again on a new connection each time.
        for delay, udid in ((0, UDID), (0.5, "00008030-0000000000A7C0E0")):
            with self.subTest(delay=delay):
                probe = self.Synced(flags={"ATCHangUpAfterSync": delay}, udid=udid)
                for i in range(4):
                    answer = self.Run(probe, "none")
                    self.assertEqual(answer["result"], 0, (i, answer))
                    self.assertEqual(len(self.Sent("HostInfo")), i + 1)
                self.sim.Detach(udid)

    def test_no_manifest_is_4002(self):
        probe = self.Synced({"MetadataSyncFinished": []})
        answer = self.Run(probe, "music", self.File("My.Song.mp3"))
        self.assertEqual(answer["result"], 4002, answer)
        self.assertNotIn(DB, self.Written())
        self.assertIn("CheckATManifest fail", self.Log())

    def test_full_phone_stops_at_the_first_plist(self):
        probe = self.Synced(flags={"AFCDiskFullAfter": 0})
        answer = self.Run(probe, "music", self.File("My.Song.mp3"), offs=1)
        self.assertNotEqual(answer["result"], 0, answer)
        self.assertEqual(self.Sent("MetadataSyncFinished"), [])
        self.assertFalse(self.SyncEnded())

    def test_cancel_before_the_first_asset_and_after_the_first_report(self):
        # Set before the sync: the first wait for an asset ends it. Set with the first report (the first file's
        # only block, the copies' blocks being larger than these files): the second track is not delivered.
        for cancel_at, udid, completed in ((0, UDID, 0), (1, "00008030-0000000000A7C0DF", 1)):
            with self.subTest(cancel_at=cancel_at):
                probe = self.Synced(udid=udid)
                answer = self.Run(probe, "music", self.File("My.Song.mp3"), self.File("cover.m4a"), "cancel",
                               cancel_at)
                self.assertEqual(answer["result"], 1, answer)
                ids = [str(i) for i in answer["SyncIDs"]]
                self.assertEqual([m["Params"]["AssetID"] for m in self.Sent("AssetCompleted")], ids[:completed])
                self.assertFalse(self.SyncEnded())
                self.assertIn("EndATHostSync end", self.Log())
                # What was not delivered is reported failed, in text order.
                self.assertEqual(answer["failed"], sorted(ids[completed:]))
                self.assertEqual([(m["Params"]["AssetID"], m["Params"]["ErrorCode"]) for m in self.Sent("FileError")],
                                 [(a, 3) for a in sorted(ids[completed:])])
                self.assertEqual([p for p in self.Written() if p.startswith("/Airlock/Media/")],
                                 ["/Airlock/Media/" + a for a in ids[:completed]])

    def test_a_track_never_asked_for_is_skipped(self):
        script = {"MetadataSyncFinished": [{"Send": message("AssetManifest", {"AssetManifest": {}})}]}
        probe = self.Synced(script)
        answer = self.Run(probe, "music", self.File("My.Song.mp3"))
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual(self.Written()[3:], [DB])
        self.assertEqual(answer["progress"], [])
        self.assertEqual(self.Sent("AssetCompleted"), [])

    def test_leftover_assets_are_reported_in_text_order(self):
        manifest = {"Media": [{"AssetID": "7"}, {"AssetID": "12"}]}
        probe = self.Synced({"MetadataSyncFinished": [{"Send": message("AssetManifest", {"AssetManifest": manifest})}]})
        answer = self.Run(probe, "none")
        self.assertEqual(answer["result"], 0, answer)
        self.assertEqual([(m["Params"]["AssetID"], m["Params"]["ErrorCode"]) for m in self.Sent("FileError")],
                         [("12", 3), ("7", 3)])
        self.assertEqual(answer["failed"], ["12", "7"])

    def test_asset_ids_of_other_kinds_and_manifests_beyond_the_bound(self):
        """Integer AssetIDs are their decimal text and other kinds are passed over; a phone that asks for more
        assets than a sync may hold (100,000) fails the sync, and nothing it asked for is kept or reported."""
        rows = {  # name: (the manifest's Media assets, result, assets reported failed)
            "integers and other kinds": ([{"AssetID": 7}, {"AssetID": 1.5}, {"AssetID": b"7"}, {"AssetID": "12"}],
                                         0, ["12", "7"]),
            "one asset beyond the bound": ([{"AssetID": str(i)} for i in range(100001)], 4002, []),
        }
        for n, (name, (assets, result, failed)) in enumerate(rows.items()):
            with self.subTest(name):
                script = [{"Send": message("AssetManifest", {"AssetManifest": {"Media": assets}})}]
                probe = self.Synced({"MetadataSyncFinished": script}, udid=UDID[:-2] + "%02X" % n)
                waits = WAITS[:3] + (60000,) + WAITS[4:]  # the manifest's short wait outlasts reading the flood
                self.assertEqual(probe("atc", "wait", *waits), {"wait": WAITS[0]})
                answer = self.Run(probe, "none", seconds=60)
                self.assertEqual((answer["result"], answer["failed"]), (result, failed))
                self.assertEqual(len(self.Sent("FileError")), len(failed))

    def test_database_not_saved_is_10_and_nothing_left(self):
        # A header of 200 bytes has no room for the signature: Save answers false.
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            database = itdb_ref.parse_file(f.read())
        database.header = bytearray(database.header[:200])
        struct.pack_into("<i", database.header, 4, 200)
        probe = self.Synced(private_tmp=True, database=itdb_ref.write_file(database))
        answer = self.Run(probe, "music", self.File("My.Song.mp3"))
        self.assertEqual(answer["result"], 10, answer)
        self.assertIn("iTunesCDB Save fail", self.Log())
        self.assertFalse([p for p in self.Written() if p == DB or p.startswith("/Airlock/")], self.Written())
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])

    def test_nothing_left_in_the_private_area(self):
        probe = self.Synced(private_tmp=True)
        answer = self.Run(probe, "music", self.File("cover.m4a"))
        self.assertEqual(answer["result"], 0, answer)
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])


class PhotoAssetFileTest(MediaSyncTestCase):
    UUID = bytes(range(0xA0, 0xB0))

    def Source(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def Check(self, phone_path, data):
        """The asset file: the source's bytes, then the 64-byte trailer."""
        written = self.PhoneBytes(phone_path)
        self.assertEqual(len(written), len(data) + 64)
        self.assertEqual(written[:len(data)], data)
        trailer = written[len(data):]
        size = len(data) & 0xFFFFFFFF
        self.assertEqual(struct.unpack(">9I", trailer[:36]), (4035, 0, size, 0, 32, 0, 1, 12, size))
        self.assertEqual(trailer[36:52], self.UUID)
        self.assertEqual(struct.unpack(">II", trailer[52:60]), (size + 64, 2))
        self.assertEqual(trailer[60:], b"imth")

    def test_direct_and_fallback_give_the_same_file(self):
        sources = {"empty.jpg": b"", "block.jpg": bytes(range(256)) * 400, "long.mov": os.urandom(250001)}
        self.assertEqual(len(sources["block.jpg"]), 102400)
        flags = {"AFCFailOpen": {"/Photos/Thumbs/F.mthmb": 2}}  # both tries of the direct create refused
        probe = self.Synced(flags=flags, private_tmp=True)
        for name, data in sources.items():
            with self.subTest(name):
                target = "Photos/Thumbs/" + name
                self.assertEqual(probe("mediasync", "mthmb", self.Source(name, data), target), {"written": True})
                self.Check(target, data)
        data = sources["block.jpg"]
        self.assertEqual(probe("mediasync", "mthmb", self.Source("f.jpg", data), "Photos/Thumbs/F.mthmb"),
                         {"written": True})
        self.Check("Photos/Thumbs/F.mthmb", data)
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])

    def test_failures_leave_no_file(self):
        flags = {"AFCFailOpen": {"/Photos/Thumbs/G.mthmb": 99},  # the fallback copy refused too
                 "AFCFailWrite": {"/Photos/Thumbs/W.mthmb": 18}}
        probe = self.Synced(flags=flags, private_tmp=True)
        source = self.Source("p.jpg", b"x" * 5000)
        for target in ("Photos/Thumbs/G.mthmb", "Photos/Thumbs/W.mthmb"):
            with self.subTest(target):
                self.assertEqual(probe("mediasync", "mthmb", source, target), {"written": False})
                self.assertFalse(os.path.exists(os.path.join(self.phone.root, target)))
        self.assertEqual(probe("mediasync", "mthmb", os.path.join(self.tmp, "none.jpg"), "Photos/Thumbs/N.mthmb"),
                         {"written": False})
        self.assertNotIn("/Photos/Thumbs/N.mthmb", self.Written())
        if private_tmp_available():
            self.assertEqual(self.Leftovers(probe), [])


if __name__ == "__main__":
    unittest.main()
