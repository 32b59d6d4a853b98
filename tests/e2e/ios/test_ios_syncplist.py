"""The media sync's Sync plists through the device probe: two imported tracks with a new album and artist and a
renamed playlist, the plists and signature queued for upload, and the simulated iPhone's verdict on them."""
import hashlib
import hmac
import json
import os
import plistlib
import subprocess
import sys
import unittest

from iosprobe import private_tmp_available
from test_ios_atc import PREFS, AtcTestCase, prefs, ready

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "ios"))
from iossim import medialib  # noqa: E402

RESOURCES = os.environ.get("TAVRO_BUNDLE_RESOURCES", "")
DB = "/iTunes_Control/iTunes/iTunesCDB"
GRAPPA = bytes((i * 5 + 1) & 0xFF for i in range(83))
MEDIA_PLIST = "/iTunes_Control/Sync/Media/Sync_0000000A.plist"
RINGTONE_PLIST = "/iTunes_Control/Ringtones/Sync/Sync_00000003.plist"


class SyncPlistTest(AtcTestCase):
    def Files(self):
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            tree = {PREFS: prefs(), DB: f.read(), "/iTunes_Control/Sync/Media/": None,
                    "/iTunes_Control/Ringtones/Sync/": None}
        lib = medialib.Library("9.3.5")  # the simulated phone's release
        lib.Item(7, title="Old", sync_id=70, folder="iTunes_Control/Music/F00", location="OLD.mp3", exists=True)
        lib.Item(8, title="Gone")  # no sync id: not a member the phone can be told of
        lib.Playlist(20, "Road", members=[8, 7])
        tree.update(lib.Files())
        return tree

    def Track(self, name, title):
        path = os.path.join(self.tmp, name)
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=44100:duration=1", "-c:a", "libmp3lame", "-metadata",
                        "title=" + title, "-metadata", "artist=Nobody Yet", "-metadata", "album=Brand New", path],
                       check=True, timeout=120)
        return path

    def test_imports_and_a_rename_give_both_plists_and_the_signature(self):
        script = {"RequestingSync": [ready({"Media": "10", "Ringtone": "3"}, GRAPPA)]}
        probe = self.Phone(script, files=self.Files())
        master = [p["PlaylistPID"] for p in probe("mediadb", "list")["list"]["playlists"] if p["IsMaster"]][0]
        ids = []
        for name, title in (("one.mp3", "One"), ("two.mp3", "Two")):
            answer = probe("atc", "queue", self.Track(name, title), 8)
            self.assertTrue(answer["queued"], answer)
            ids.append(answer["SyncID"])
        self.assertEqual(probe("atc", "rename", 20, "Drive"), {"renamed": True})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        answer = probe("atc", "plists")
        self.assertEqual(answer["result"], 0, answer)
        uploads = {device: local for local, device in answer["uploads"].items()}
        self.assertEqual(sorted(uploads), sorted([MEDIA_PLIST, MEDIA_PLIST + ".cig", RINGTONE_PLIST]))
        for local in uploads.values():
            self.assertTrue(local.startswith("/tmp/Orlinde/"), local)
            self.assertEqual(os.stat(local).st_mode & 0o777, 0o600, local)
        with open(uploads[MEDIA_PLIST], "rb") as f:
            media_bytes = f.read()
        media = plistlib.loads(media_bytes, fmt=plistlib.FMT_XML)
        with open(uploads[RINGTONE_PLIST], "rb") as f:
            ringtone = plistlib.load(f, fmt=plistlib.FMT_XML)
        self.assertEqual(media["revision"], 10)
        self.assertEqual(ringtone["revision"], 3)
        self.assertEqual(media["timestamp"], ringtone["timestamp"])
        self.assertNotIn("operations", ringtone)
        operations = media["operations"]
        names = [op["operation"] for op in operations]
        self.assertEqual(names, ["insert_track", "insert_track", "insert_album", "insert_artist", "update_playlist",
                                 "update_db_info"], json.dumps(operations, default=str))
        tracks = operations[:2]
        self.assertEqual(sorted(t["pid"] for t in tracks), sorted(ids))
        for track in tracks:
            self.assertEqual(sorted(track), ["avformat_info", "item", "item_stats", "location", "operation", "pid"])
            self.assertEqual(track["location"], {"kind": "MPEG Audio"})
            self.assertEqual(track["avformat_info"]["audio_format"], 301)
            self.assertEqual(track["item"]["is_song"], 1)
            self.assertEqual(track["item"]["artist"], "Nobody Yet")
            self.assertEqual(track["item"]["album"], "Brand New")
        self.assertEqual({t["item"]["title"] for t in tracks}, {"One", "Two"})
        album, artist = operations[2], operations[3]
        self.assertEqual(album["album"], {"kind": 2, "name": "Brand New"})
        self.assertEqual(artist["artist"], {"kind": 2, "name": "Nobody Yet"})
        for track in tracks:
            self.assertEqual(track["item"]["artist_pid"], artist["pid"])
            self.assertEqual(track["item"]["album_pid"], album["pid"])
        playlist = operations[4]
        self.assertEqual(playlist["pid"], 20)
        self.assertEqual(playlist["container"]["name"], "Drive")
        self.assertEqual(playlist["container"]["date_created"], playlist["container"]["date_modified"])
        self.assertEqual(playlist["container_ui"],
                         {"has_been_shuffled": 0, "is_reversed": 0, "play_order": 1, "shuffle_items": 0})
        self.assertEqual(playlist["item_to_container"], [70])
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            header = f.read(164)
        info = operations[5]
        self.assertEqual(info["pid"], int.from_bytes(header[72:80], "little", signed=True))
        self.assertEqual(info["db_info"], {
            "audio_language": int.from_bytes(header[160:162], "little", signed=True),
            "subtitle_language": int.from_bytes(header[162:164], "little", signed=True),
            "primary_container_pid": master})
        with open(uploads[MEDIA_PLIST + ".cig"], "rb") as f:
            self.assertEqual(f.read(), hmac.new(GRAPPA, media_bytes, hashlib.sha256).digest())

        # Written to the phone over AFC, the simulated iPhone checks them with its own Grappa.
        for device, local in uploads.items():
            folder, name = device.rsplit("/", 1)
            put = probe("afcput", json.dumps({"src": local, "dir": folder, "name": name}))
            self.assertEqual(put.get("rc"), 0, put)
        verdicts = {r["Path"]: r["Verdict"] for r in self.sim.Requests(self.udid, "syncplist")}
        self.assertEqual(verdicts, {MEDIA_PLIST: "good", MEDIA_PLIST + ".cig": "signed", RINGTONE_PLIST: "good"})

        # The session's reset (the sync's end) removes the three files.
        self.assertEqual(probe("atc", "reset"), {"reset": True})
        for local in uploads.values():
            self.assertFalse(os.path.exists(local), local)

    def test_files_only_in_the_private_area_and_none_without_a_signature(self):
        probe = self.Phone({"RequestingSync": [ready({"Media": "10"}, None)]}, private_tmp=True)
        self.assertIn("error", probe("atc", "plists"))  # no database given to the session
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        # No Grappa from the phone: tollund gets "" as its first argument and signs nothing.
        self.assertEqual(probe("atc", "plists"), {"result": 4003, "uploads": {}})
        if private_tmp_available():
            self.assertEqual(probe.TmpEntries(), [])
        self.phone.scenario.services["ATC"]["RequestingSync"] = [ready({"Media": "10"}, GRAPPA)]
        probe("atc", "reset")
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.Until(probe, "Grappa", lambda state: state["Grappa"].get("bytes") == GRAPPA.hex().upper())
        answer = probe("atc", "plists")
        self.assertEqual(answer["result"], 0, answer)
        grappa = os.path.basename(probe("atc", "state")["Grappa"]["path"])
        if private_tmp_available():
            self.assertEqual(probe.TmpEntries(), sorted([grappa] + [os.path.basename(p) for p in answer["uploads"]]))
        probe("atc", "reset")
        if private_tmp_available():
            self.assertEqual(probe.TmpEntries(), [grappa])


if __name__ == "__main__":
    unittest.main()
