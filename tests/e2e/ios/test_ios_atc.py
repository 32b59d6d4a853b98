"""The media sync channel through the device probe: the host handshake with the simulated iPhone's
"com.apple.atc", what the message thread makes of the phone's messages, its failures and the channel's lifetime."""
import os
import struct
import sys
import time
import unittest

from iosprobe import DeviceTestCase, private_tmp_available

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "sim", "ios"))
from iossim import photodb  # noqa: E402
from iossim.svc.atc import DEFAULT_ANCHORS, DEFAULT_GRAPPA, message  # noqa: E402

UDID = "00008030-0000000000A7C0DE"
ATC = "com.apple.atc"
HOST_GRAPPA = bytes((i * 7 + 3) & 0xFF for i in range(84))
PREFS = "/iTunes_Control/iTunes/iTunesPrefs"
WAIT_MS = 4000  # the handshake's waits in these tests
POLL_MS = 10


def prefs(words=(1, 2, 3, 4)):
    """An iTunesPrefs file with the words at 20, 24, 96 and 100."""
    data = bytearray(120)
    for offset, word in zip((20, 24, 96, 100), words):
        data[offset:offset + 4] = struct.pack("<I", word)
    return bytes(data)


def ready(anchors=None, grappa=DEFAULT_GRAPPA):
    params = {"DataclassAnchors": DEFAULT_ANCHORS if anchors is None else anchors}
    if grappa is not None:
        params["DeviceInfo"] = {"Grappa": grappa}
    return {"Send": message("ReadyForSync", params)}


def photo_files():
    lib = photodb.Library("9.3")
    lib.Asset(1, saved=0)
    lib.Album(2, 1000, "Camera Roll", members=[1])
    return lib.Files()


class AtcTestCase(DeviceTestCase):
    def Phone(self, script=None, files=None, flags=None, settings=None, private_tmp=False, photos=False, udid=UDID,
              values=None):
        """A connected probe on a phone with the ATC script (and lockdown values); settings go into Tavro.ini (the
        log is on)."""
        self.udid = udid
        tree = {PREFS: prefs()} if files is None else dict(files)
        if photos:
            tree.update(photo_files())
        self.phone = self.AddPhone(udid, files=tree, flags=dict({"Paired": True}, **(flags or {})),
                                   services={"ATC": script or {}}, values=values or {})
        probe = self.Probe(udid, private_tmp=private_tmp)
        os.makedirs(os.path.join(self.tmp, "log"), exist_ok=True)
        self.MonitorInit(probe, udid, {"SyncHostGrappa": HOST_GRAPPA.hex()} if settings is None else settings)
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(probe("atc", "wait", WAIT_MS, POLL_MS), {"wait": WAIT_MS})
        return probe

    def Sent(self, command=None):
        """What the computer sent the phone's media sync service, oldest first."""
        return [m for m in self.sim.Requests(self.udid, ATC) if command is None or m.get("Command") == command]

    def Log(self):
        path = os.path.join(self.tmp, "log", "TavroKelvoro.log")
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def Until(self, probe, key, value=True, seconds=10):
        """The probe's session state once `key` holds `value` (a function of the state: once it is true)."""
        test = value if callable(value) else (lambda state: state[key] == value)
        deadline = time.monotonic() + seconds
        while True:
            state = probe("atc", "state")
            if test(state) or time.monotonic() > deadline:
                self.assertTrue(test(state), state)
                return state
            time.sleep(0.02)

    def Counts(self, probe, expected=None, seconds=10):
        """The probe's descriptors and threads; with expected, once they are back to it."""
        deadline = time.monotonic() + seconds
        while True:
            counts = probe("counts")
            if expected is None or counts == expected or time.monotonic() > deadline:
                if expected is not None:
                    self.assertEqual(counts, expected)
                return counts
            time.sleep(0.05)


class HandshakeTest(AtcTestCase):
    def test_media_handshake_then_both_models_without_a_new_introduction(self):
        probe = self.Phone(photos=True)
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        host_info = self.Sent("HostInfo")
        self.assertEqual(len(host_info), 1)
        self.assertEqual(host_info[0]["Params"]["HostInfo"], {"LibraryID": "0000000600000002", "SyncHostName": "test",
                                                             "Version": "", "SyncedDataclasses": ["Data"]})
        self.assertEqual([m["Params"] for m in self.Sent("PowerAssertion")], [{"Enable": True}] * 2)
        request = self.Sent("RequestingSync")[0]
        self.assertEqual(request["Params"]["Dataclasses"], ["Media", "Ringtone"])
        self.assertEqual(request["Params"]["DataclassAnchors"], {"Media": "0", "Ringtone": "0"})
        self.assertEqual(request["Params"]["HostInfo"], {
            "LibraryID": "0000000600000002", "SyncHostName": "test", "Version": "",
            "SyncedDataclasses": ["Media", "Ringtone"], "Grappa": HOST_GRAPPA, "Wakeable": "0"})
        self.assertEqual({m["Session"] for m in self.Sent()}, {host_info[0]["Session"]})
        self.assertEqual([m["Command"] for m in self.Sent()],
                         ["PowerAssertion", "HostInfo", "PowerAssertion", "RequestingSync"])
        state = probe("atc", "state")
        self.assertTrue(state["ReadyForSync"] and state["SyncAllowed"])
        self.assertEqual(state["Anchors"], DEFAULT_ANCHORS)
        self.assertEqual(state["Grappa"]["mode"], 0o600)
        self.assertEqual(state["Grappa"]["bytes"], DEFAULT_GRAPPA.hex().upper())

        self.assertEqual(probe("atc", "reset"), {"reset": True})
        self.assertFalse(probe("atc", "state")["ReadyForSync"])
        self.assertEqual(probe("atc", "connect", "media", "photo"), {"connect": True, "photolibrary": True})
        self.assertEqual(len(self.Sent("HostInfo")), 1)
        both = self.Sent("RequestingSync")[1]["Params"]
        self.assertEqual(both["Dataclasses"], ["Media", "Ringtone", "Photo", "Data"])
        self.assertEqual(both["DataclassAnchors"], {"Media": "0", "Ringtone": "0", "Photo": "0", "Data": "0"})
        self.assertEqual(both["HostInfo"]["SyncedDataclasses"], both["Dataclasses"])

        self.assertEqual(probe("atc", "connect"), {"connect": True})
        neither = self.Sent("RequestingSync")[2]["Params"]
        self.assertEqual(
            (neither["Dataclasses"], neither["DataclassAnchors"], neither["HostInfo"]["SyncedDataclasses"]), ([], {}, []))
        log = self.Log()
        self.assertIn("0000000600000002", log)
        for secret in (HOST_GRAPPA.hex(), HOST_GRAPPA.hex().upper(), DEFAULT_GRAPPA.hex().upper()):
            self.assertNotIn(secret, log)

    def test_phone_without_itunes_prefs_and_host_without_grappa(self):
        probe = self.Phone(files={"/iTunes_Control/iTunes/": None}, settings={"SyncDebugLog": "1"})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.assertEqual(self.Sent("HostInfo")[0]["Params"]["HostInfo"]["LibraryID"], "")
        host_info = self.Sent("RequestingSync")[0]["Params"]["HostInfo"]
        self.assertEqual((host_info["LibraryID"], host_info["Grappa"]), ("", bytes(84)))
        log = self.Log()
        self.assertEqual(log.count("copy iTunesPrefs fail"), 3)
        self.assertEqual(log.count("no valid SyncHostGrappa setting"), 1)
        # The debug lines: the request and the phone's messages, data values by their length only.
        self.assertIn("command:-------------ReadyForSync", log)
        self.assertIn("string: RequestingSync", log)
        self.assertIn("Buffer: 84 bytes", log)
        self.assertIn("Buffer: %d bytes" % len(DEFAULT_GRAPPA), log)

    def test_late_answers_are_awaited(self):
        probe = self.Phone({"HostInfo": [{"Delay": 0.5}, {"Send": message("SyncAllowed")}],
                            "RequestingSync": [{"Delay": 0.5}, ready()]})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})


class FailureTest(AtcTestCase):
    def test_no_sync_allowed(self):
        probe = self.Phone({"HostInfo": [{"Send": message("Ping")}]})
        self.assertEqual(probe("atc", "wait", 800, POLL_MS), {"wait": 800})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": False})
        self.assertEqual(self.Sent("RequestingSync"), [])
        self.assertEqual(len(self.Sent("HostInfo")), 1)

    def test_no_ready_for_sync(self):
        probe = self.Phone({"RequestingSync": [{"Send": message("Progress")}]})
        self.assertEqual(probe("atc", "wait", 800, POLL_MS), {"wait": 800})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": False})
        self.assertEqual(len(self.Sent("RequestingSync")), 1)
        self.assertFalse(probe("atc", "state")["ThreadEnded"])

    def test_no_atc_service_thread_ends_with_the_device(self):
        probe = self.Phone(flags={"DisabledServices": [ATC]})
        before = self.Counts(probe)
        self.assertEqual(probe("atc", "connect", "media"), {"connect": False})
        self.assertIn("CreateWithLibrary fail", self.Log())
        waiting = self.Counts(probe)
        self.assertEqual(waiting["threads"], before["threads"] + 1)  # the thread waits for a connection
        self.assertEqual(probe("disconnect"), {"disconnect": 0})
        self.assertEqual(probe("connect"), {"connect": 0})
        self.Counts(probe, before)
        self.assertEqual(probe("release"), {"release": True})
        probe.close()
        self.assertEqual(probe.proc.returncode, 0)

    def test_phone_hangs_up_and_huge_length(self):
        for udid, script, flags in (
                (UDID, {"HostInfo": [{"Send": message("SyncAllowed")}, {"Close": True}]}, {}),
                (UDID[:-1] + "1", {}, {"Hostile": [{"Where": ATC, "Mode": "huge", "Skip": 1}]})):
            with self.subTest(flags=flags):
                probe = self.Phone(script, flags=flags, udid=udid)
                self.assertEqual(probe("atc", "wait", 800, POLL_MS), {"wait": 800})
                self.assertEqual(probe("atc", "connect", "media"), {"connect": False})
                state = self.Until(probe, "ThreadEnded")
                self.assertFalse(state["SyncAllowed"])
                with open("/proc/%d/status" % probe.proc.pid) as f:
                    peak = [int(line.split()[1]) for line in f if line.startswith("VmHWM:")][0]
                self.assertLess(peak, 1024 * 1024)  # kB: the 2 GiB announcement was never allocated
                probe.close()
                self.assertEqual(probe.proc.returncode, 0)


class PhoneScriptTest(AtcTestCase):
    def Connected(self, after_ready, **options):
        probe = self.Phone({"RequestingSync": [ready()] + after_ready}, **options)
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        return probe

    def test_asset_manifests(self):
        manifest = {"AssetManifest": {"Media": [{"AssetID": "12"}, {"AssetID": "13"}, "not a dictionary", {}],
                                      "Photo": [{"AssetID": "12"}], "Book": "not an array"}}
        probe = self.Connected([{"Send": message("AssetManifest", manifest)}])
        state = self.Until(probe, "ManifestReceived")
        self.assertEqual(state["Assets"], {"12": "Photo", "13": "Media"})
        probe("atc", "reset")
        self.phone.scenario.services["ATC"]["RequestingSync"] = [ready(), {"Send": {"Command": "AssetManifest"}}]
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        state = self.Until(probe, "ManifestReceived")
        self.assertEqual(state["Assets"], {})

    def test_ready_for_sync_variants(self):
        probe = self.Connected([ready({"Media": "10", "Ringtone": 5}, grappa=b"second")], private_tmp=True)
        state = self.Until(probe, "Grappa", lambda state: state["Grappa"].get("bytes") == b"second".hex().upper())
        self.assertEqual(state["Grappa"]["mode"], 0o600)
        self.assertEqual(state["Anchors"], dict(DEFAULT_ANCHORS, Media="10"))
        # The replaced file is gone, as is the copy of iTunesPrefs: the phone's Grappa file is all there is.
        if private_tmp_available():
            self.assertEqual(probe.TmpEntries(), [os.path.basename(state["Grappa"]["path"])])
        probe("disconnect")
        if private_tmp_available():
            self.assertEqual(probe.TmpEntries(), [])

    def test_ready_for_sync_without_anchors(self):
        probe = self.Phone({"RequestingSync": [{"Send": message("ReadyForSync", {"DeviceInfo":
                                                                                  {"Grappa": DEFAULT_GRAPPA}})}]})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        state = probe("atc", "state")
        self.assertEqual((state["Grappa"], state["Anchors"]["Media"]), ({}, ""))

    def test_sync_failed_goes_on_reading(self):
        probe = self.Connected([{"Send": message("SyncFailed")}, {"Send": message("AssetMetrics")}])
        state = self.Until(probe, "AssetMetrics")
        self.assertTrue(state["SyncFailed"])
        self.assertFalse(state["ThreadEnded"])

    def test_connection_invalid_and_non_dictionary_end_the_thread(self):
        for udid, end in ((UDID, {"Send": message("ConnectionInvalid")}), (UDID[:-1] + "1", {"Send": ["an", "array"]})):
            with self.subTest(end=end):
                probe = self.Connected([end], udid=udid)
                state = self.Until(probe, "ThreadEnded")
                self.assertEqual((state["SyncAllowed"], state["ThreadMayStart"]), (False, True))

    def test_two_connects_one_thread(self):
        probe = self.Connected([])
        first = self.Counts(probe)
        probe("atc", "reset")
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.assertEqual(self.Counts(probe), first)
        self.assertEqual(len(self.Sent("HostInfo")), 1)
        self.assertEqual(len(self.Sent("RequestingSync")), 2)


class LifetimeTest(AtcTestCase):
    def test_release_and_disconnect_while_the_thread_reads(self):
        probe = self.Phone()
        before = self.Counts(probe)
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.assertEqual(probe("atc", "release"), {"release": True})
        self.Until(probe, "ThreadEnded")
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.assertEqual(len(self.Sent("HostInfo")), 2)  # a released connection gets a new introduction
        self.assertEqual(probe("disconnect"), {"disconnect": 0})
        self.assertEqual(probe("connect"), {"connect": 0})
        self.Counts(probe, before)
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.assertEqual(probe("release"), {"release": True})  # the device ends while its thread reads
        probe.close()
        self.assertEqual(probe.proc.returncode, 0)

    def test_service_over_tls(self):
        manifest = {"AssetManifest": {"Media": [{"AssetID": "7"}]}}
        probe = self.Phone({"RequestingSync": [ready(), {"Send": message("AssetManifest", manifest)}]},
                           flags={"TLSServices": [ATC]})
        self.assertEqual(probe("atc", "connect", "media"), {"connect": True})
        self.assertEqual(self.Until(probe, "ManifestReceived")["Assets"], {"7": "Media"})
        self.assertEqual(probe("atc", "release"), {"release": True})
        self.Until(probe, "ThreadEnded")
        probe.close()
        self.assertEqual(probe.proc.returncode, 0)

    def test_fifty_connect_release_cycles(self):
        probe = self.Phone()
        # Fifty handshakes in a row: each gets the library's own wait, so one that a loaded machine slows past the
        # tests' short one still counts.
        self.assertEqual(probe("atc", "wait", 30000, POLL_MS), {"wait": 30000})
        self.assertEqual(probe("atc", "connect"), {"connect": True})
        probe("atc", "release")
        self.Until(probe, "ThreadEnded")
        settled = self.Counts(probe)
        for _ in range(50):
            self.assertEqual(probe("atc", "connect"), {"connect": True})
            self.assertEqual(probe("atc", "release"), {"release": True})
        self.Until(probe, "ThreadEnded")
        self.Counts(probe, settled)
        self.assertEqual(len(self.Sent("HostInfo")), 51)
        probe.close()
        self.assertEqual(probe.proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
