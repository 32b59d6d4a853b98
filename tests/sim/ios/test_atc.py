"""com.apple.atc: the scripted answers to the computer's commands and the request log."""
import struct
import time
import unittest

from simtest import SimTestCase
from iossim.svc.atc import DEFAULT_ANCHORS, DEFAULT_GRAPPA
from iossim.wire import recv_exact, recv_plist_frame

UDID = "00008030-0000000000000A7C"


def command(name, params=None):
    return {"Command": name, "Params": params or {}, "Session": 1}


class AtcServiceTest(SimTestCase):
    def Atc(self, script=None, flags=None):
        self.AddPhone(UDID, flags=dict({"Paired": True}, **(flags or {})), services={"ATC": script or {}})
        return self.Service(UDID, "com.apple.atc")

    def test_default_answers_and_log(self):
        atc = self.Atc()
        atc.SendFrame(command("HostInfo", {"HostInfo": {"LibraryID": "X"}}))
        self.assertEqual(recv_plist_frame(atc.sock)["Command"], "SyncAllowed")
        atc.SendFrame(command("RequestingSync"))
        ready = recv_plist_frame(atc.sock)
        self.assertEqual(ready["Command"], "ReadyForSync")
        self.assertEqual(ready["Params"]["DataclassAnchors"], DEFAULT_ANCHORS)
        self.assertEqual(ready["Params"]["DeviceInfo"]["Grappa"], DEFAULT_GRAPPA)
        atc.SendFrame(command("MetadataSyncFinished"))
        self.assertEqual(recv_plist_frame(atc.sock), {"Command": "AssetManifest", "Params": {"AssetManifest": {}},
                                                      "Session": 0})
        atc.SendFrame(command("Ping"))  # no answer
        atc.close()
        deadline = time.time() + 5
        while len(self.sim.Requests(UDID, "com.apple.atc")) < 4 and time.time() < deadline:
            time.sleep(0.05)
        self.assertEqual([m["Command"] for m in self.sim.Requests(UDID, "com.apple.atc")],
                         ["HostInfo", "RequestingSync", "MetadataSyncFinished", "Ping"])

    def test_script_steps(self):
        atc = self.Atc({"Connect": [{"Send": ["not", "a", "dictionary"]}],
                        "HostInfo": [{"Delay": 0.3}, {"Send": command("SyncAllowed")}, {"Close": True}],
                        "RequestingSync": []})
        self.assertEqual(recv_plist_frame(atc.sock), ["not", "a", "dictionary"])
        started = time.time()
        atc.SendFrame(command("HostInfo"))
        self.assertEqual(recv_plist_frame(atc.sock)["Command"], "SyncAllowed")
        self.assertGreaterEqual(time.time() - started, 0.3)
        self.assertEqual(atc.sock.recv(1), b"")  # the phone hung up

    def test_huge_length(self):
        atc = self.Atc(flags={"Hostile": [{"Where": "com.apple.atc", "Mode": "huge"}]})
        atc.SendFrame(command("HostInfo"))
        (length,) = struct.unpack(">I", recv_exact(atc.sock, 4))
        self.assertGreaterEqual(length, 0x7FFFFFF0)


if __name__ == "__main__":
    unittest.main()
