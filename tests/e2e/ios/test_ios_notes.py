"""Notes of simulated iPhones: over MobileSync through the sample host (list, add, change, delete, list again
against the phone's store), and from iOS 11 the notes database, fetched by a selective backup."""
import datetime
import json
import os
import time
import unittest

from iosprobe import DeviceTestCase, Host, NeedsHost, private_tmp_available
from messagescene import note_store

UDID = "00008030-000C0A7AC7530001"
NOTES = "com.apple.Notes"
SERVICE = "com.apple.mobilesync"
ENTITY = "com.apple.notes.Note"
GROUP = "/var/mobile/Containers/Shared/AppGroup/5B3F2C1A-0000-4000-8000-00000000A001/"
EPOCH = datetime.datetime(2001, 1, 1)


def note(subject, content, created, modified):
    return {"com.apple.syncservices.RecordEntityName": ENTITY, "subject": subject, "content": content,
            "contentType": "text/plain", "author": "Ann", "dateCreated": created, "dateModified": modified}


BATCHES = [{"1": note("First", "hello", datetime.datetime(2019, 1, 18, 12), datetime.datetime(2019, 1, 18, 12, 30)),
            "2": note("Second", "world", datetime.datetime(2019, 1, 19, 12), datetime.datetime(2019, 1, 19, 12))}]


def shown(value, offset):
    return (value + datetime.timedelta(seconds=offset)).strftime("%Y/%m/%d %H:%M:%S")


def listed(records, offset):
    return [{"ID": rid, "Author": r.get("author", ""), "Content": r.get("content", ""),
             "ContentType": r.get("contentType", ""), "Subject": r.get("subject", ""),
             "CreateTime": shown(r["dateCreated"], offset), "ModifyTime": shown(r["dateModified"], offset), "Image": []}
            for rid, r in sorted(records.items())]


class NotesHostTest(NeedsHost, DeviceTestCase):
    def test_list_add_change_delete_on_an_ios_9_phone(self):
        added = {"ID": "", "Operator": 1, "Subject": "Added", "Content": "new", "ContentType": "text/plain",
                 "CreateTime": "2019/02/01 10:00:00", "ModifyTime": "2019/02/01 10:05:00"}
        changed = {"ID": "2", "Operator": 2, "Subject": "Second changed", "Content": "changed",
                   "CreateTime": "2019/01/19 13:00:00", "ModifyTime": "2000/01/01 00:00:00"}
        host = Host.Connecting(self, "GetNotes", "UpdateNotes=" + json.dumps({"items": json.dumps([added, changed])}),
                               "DeleteNotes=" + json.dumps({"items": json.dumps([{"ID": "1"}])}), "GetNotes",
                               env=dict(self.env, TZ="Australia/Adelaide"))
        phone = self.AddPhone(UDID, flags={"Paired": True},
                              values={"ProductVersion": "9.3.5", "TimeZoneOffsetFromUTC": 3600.0},
                              services={"MobileSync": {NOTES: {"Batches": BATCHES}}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        first = host.Next({"call": "GetNotes"})
        self.assertEqual(first["list"], listed(BATCHES[0], 3600))
        self.assertEqual(host.Next({"call": "GetNotes"})["code"], 0)
        before = time.time()
        update = host.Next({"call": "UpdateNotes"})
        after = time.time()
        self.assertEqual(update["code"], 0, update)
        store = phone.sync_stores[NOTES].records
        new, modified = update["result"]
        self.assertIn(new["ID"], store)  # the phone's id
        self.assertEqual((new["CreateTime"], new["ModifyTime"]), ("2019/02/01 10:00:00", "2019/02/01 10:05:00"))
        self.assertEqual(store[new["ID"]]["dateCreated"], datetime.datetime(2019, 2, 1, 9))
        self.assertEqual(modified["CreateTime"], "2019/01/19 13:00:00")
        now = datetime.datetime.strptime(modified["ModifyTime"], "%Y/%m/%d %H:%M:%S") - datetime.timedelta(hours=1)
        seconds = (now - datetime.datetime(1970, 1, 1)).total_seconds()
        self.assertTrue(before - 2 <= seconds <= after + 1, (before, seconds, after))  # modified now
        self.assertEqual(store["2"]["subject"], "Second changed")
        self.assertEqual(host.Next({"call": "DeleteNotes"})["code"], 0)
        self.assertNotIn("1", store)
        again = host.Next({"call": "GetNotes"})
        self.assertEqual(again["list"], listed(store, 3600))
        self.assertEqual([n["ID"] for n in again["list"]], sorted(["2", new["ID"]]))

    def test_ios_11_phone_whose_backup_fails_answers_the_backups_code(self):
        host = Host.Connecting(self, "GetNotes")
        self.AddPhone(UDID, flags={"Paired": True, "DisabledServices": ["com.apple.mobilebackup2"]},
                      values={"ProductVersion": "11.0"}, services={"MobileSync": {NOTES: {"Batches": [{}]}}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        line = host.Next({"call": "GetNotes"})
        self.assertEqual(line.get("code"), 2003, line)  # and no list before it


class NotesProbeTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.private_tmp = private_tmp_available()

    def Phone(self, index, version, batches, offset=-18000.0):
        udid = "%s%02d" % (UDID[:-2], index)
        store = note_store([
            (1, "Shopping\nmilk", 0, 3600, 100, []),
            (2, "\n\ufffc\n", 60, 7200, 100, [("D1", "com.apple.drawing"), ("J1", "public.jpeg"),
                                              ("D2", "com.apple.drawing")]),
            (3, "deleted", 0, 0, 101, []),
        ])
        files = {GROUP + "NoteStore.sqlite": store, GROUP + "FallbackImages/D1.jpg": b"drawing one"}
        phone = self.AddPhone(udid, flags={"Paired": True},
                              values={"ProductVersion": version, "TimeZoneOffsetFromUTC": offset},
                              files=files, services={"MobileSync": {NOTES: {"Batches": batches}}})
        probe = self.Probe(udid, private_tmp=self.private_tmp)
        self.assertEqual(probe("connect"), {"connect": 0})
        return phone, probe

    def test_ios_11_notes_from_the_database(self):
        phone, probe = self.Phone(0, "11.0", [{}])
        answer = probe("notes")
        self.assertEqual(answer["notes"], 0)
        notes = answer["list"]
        self.assertEqual([(n["ID"], n["Content"], n["CreateTime"], n["ModifyTime"]) for n in notes],
                         [("1", "Shopping\nmilk", "2000/12/31 19:00:00", "2000/12/31 20:00:00"),
                          ("2", "[Photo]", "2000/12/31 19:01:00", "2000/12/31 21:00:00")])
        self.assertEqual(notes[0]["Image"], [])
        picture, missing = notes[1]["Image"]
        self.assertEqual(missing, "")
        if self.private_tmp:
            # The picture handed over stays, alone in its folder; the database copy is gone.
            with open("/proc/%d/root%s" % (probe.proc.pid, picture), "rb") as f:
                self.assertEqual(f.read(), b"drawing one")
            self.assertEqual(len(probe.TmpEntries()), 1)
            folder = os.path.dirname(picture)
            self.assertEqual(os.listdir("/proc/%d/root%s" % (probe.proc.pid, folder)), [os.path.basename(picture)])

    def test_notes_over_mobilesync_need_no_database(self):
        phone, probe = self.Phone(1, "11.0", BATCHES, offset=0.0)
        answer = probe("notes")
        self.assertEqual(answer["notes"], 0)
        self.assertEqual(answer["list"], listed(BATCHES[0], 0))
        if self.private_tmp:
            self.assertEqual(probe.TmpEntries(), [])

    def test_deletion_meeting_a_cancel(self):
        udid = "%s%02d" % (UDID[:-2], 2)
        self.AddPhone(udid, flags={"Paired": True}, services={"MobileSync": {NOTES: {
            "Batches": BATCHES, "ChangeFaults": [{"Mode": "cancel"}]}}})
        probe = self.Probe(udid)
        probe("syncpause", 0)
        self.assertEqual(probe("deletenotes", json.dumps([{"ID": "1"}])), {"deletenotes": 9})


if __name__ == "__main__":
    unittest.main()
