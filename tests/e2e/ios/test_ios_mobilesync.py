"""MobileSync reads of the iOS device object against a simulated iPhone's scripted mobilesync service."""
import time
import unittest

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33D77E"
NOTES = "com.apple.Notes"
SERVICE = "com.apple.mobilesync"
ICLOUD = {"com.apple.mobile.data_sync": {"Notes": {"Sources": ["Local", "iCloud"]}}}


def notes(*ids):
    return {i: {"Title": "note %s" % i, "Content": "text of %s" % i} for i in ids}


class MobileSyncTest(DeviceTestCase):
    def Phone(self, udid, script, domains=None):
        phone = self.AddPhone(udid, flags={"Paired": True}, domains=domains or {},
                              services={"MobileSync": {NOTES: script} if script is not None else {}})
        return phone, self.Probe(udid)

    def Ended(self, phone):
        """The service's requests once the session's last message, the disconnect, has reached the phone."""
        deadline = time.monotonic() + 5
        requests = phone.Requests(SERVICE)
        while (not requests or requests[-1][0] != "DLMessageDisconnect") and time.monotonic() < deadline:
            time.sleep(0.02)
            requests = phone.Requests(SERVICE)
        return requests

    def Names(self, phone):
        return [m[0] for m in self.Ended(phone)]

    def test_records_arrive_in_order_across_batches(self):
        for i, flag in enumerate(["bool", "int"]):
            with self.subTest(flag):
                script = {"Batches": [notes("1", "2"), notes("3"), notes("4")], "MoreFlag": flag}
                phone, probe = self.Phone("%s%02d" % (UDID[:-2], i), script)
                answer = probe("sync", NOTES, "Notes")
                self.assertEqual(answer["sync"], 0)
                self.assertEqual(answer["batches"], 3)
                self.assertEqual([r["id"] for r in answer["records"]], ["1", "2", "3", "4"])
                self.assertEqual(answer["records"][2]["Title"], "note 3")
                requests = self.Ended(phone)
                self.assertEqual([m[0] for m in requests], [
                    "DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice",
                    "SDMessageGetAllRecordsFromDevice"] + ["SDMessageAcknowledgeChangesFromDevice"] * 3 + [
                    "SDMessageFinishSessionOnDevice", "DLMessageDisconnect"])
                self.assertEqual(requests[0], ["DLMessageVersionExchange", "DLVersionsOk", 300])
                self.assertEqual(requests[1][1:3], [NOTES, "---"])
                self.assertEqual(requests[1][4:], [106, "___EmptyParameterString___"])
                self.assertEqual(requests[-1], ["DLMessageDisconnect", "All done, thanks for the memories"])
                self.assertEqual(probe("state"), {"connected": False, "session": False})
                probe.close()

    def test_changes_only_on_a_fast_sync(self):
        phone, probe = self.Phone(UDID, {"Batches": [notes("7")], "SyncType": "SDSyncTypeFast"})
        self.assertEqual(probe("sync", NOTES, "Notes", "changes")["sync"], 0)
        self.assertIn("SDMessageGetChangesFromDevice", self.Names(phone))

    def test_icloud_and_refusals(self):
        rows = [
            ("refused, iCloud source", {"Refuse": True}, ICLOUD, "Notes", 8),
            ("refused, local source", {"Refuse": True}, {}, "Notes", 3003),
            ("class unknown to the phone, iCloud", None, ICLOUD, "Notes", 8),
            ("only empty batches, iCloud", {"Batches": [{}, {}]}, ICLOUD, "Notes", 8),
            ("records, iCloud", {"Batches": [notes("1")]}, ICLOUD, "Notes", 0),
            ("refused, no iCloud check", {"Refuse": True}, ICLOUD, "-", 3003),
        ]
        for i, (name, script, domains, key, code) in enumerate(rows):
            with self.subTest(name):
                phone, probe = self.Phone("%s%02d" % (UDID[:-2], i), script, domains)
                answer = probe("sync", NOTES, key)
                self.assertEqual(answer["sync"], code)
                if code != 0:
                    self.assertEqual(answer["records"], [])
                self.assertEqual(self.Names(phone)[-1], "DLMessageDisconnect")
                probe.close()

    def test_no_service_with_icloud_gives_8(self):
        for i, (domains, code) in enumerate([(ICLOUD, 8), ({}, 3000)]):
            udid = "%s%02d" % (UDID[:-2], i)
            phone = self.AddPhone(udid, flags={"Paired": True, "DisabledServices": [SERVICE]}, domains=domains)
            probe = self.Probe(udid)
            self.assertEqual(probe("sync", NOTES, "Notes")["sync"], code)
            self.assertEqual(phone.Requests(SERVICE), [])
            probe.close()

    def test_malformed_batch_ends_the_session_with_an_error(self):
        phone, probe = self.Phone(UDID, {"Batches": [notes("1"), notes("2"), notes("3")], "BrokenBatch": 1},
                                  ICLOUD)
        answer = probe("sync", NOTES, "Notes")
        self.assertEqual(answer["sync"], 3002)
        self.assertEqual([r["id"] for r in answer["records"]], ["1"])
        self.assertEqual(self.Names(phone)[-2:], ["SDMessageFinishSessionOnDevice", "DLMessageDisconnect"])
        # The probe lives on and the phone can be read again.
        self.assertEqual(probe("state"), {"connected": False, "session": False})
        self.assertEqual(probe("get", "DeviceName", "-")["get"], True)


if __name__ == "__main__":
    unittest.main()
