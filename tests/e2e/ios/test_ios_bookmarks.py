"""Safari bookmarks of simulated iPhones over MobileSync: the sample host's listing and update against the phone's
store with the update's transcript, and the failures of a write through the probe."""
import json
import re
import unittest

from iosprobe import DeviceTestCase, Host, NeedsHost

UDID = "00008030-000C0A7AC7520001"
BOOKMARKS = "com.apple.Bookmarks"
SERVICE = "com.apple.mobilesync"
FOLDER = "com.apple.bookmarks.Folder"
BOOKMARK = "com.apple.bookmarks.Bookmark"
NEW_KEY = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")


def record(entity, name, parent=None, url=None, position=1):
    r = {"com.apple.syncservices.RecordEntityName": entity, "name": name, "position": position}
    if parent:
        r["parent"] = [parent]
    if url:
        r["url"] = url
    return r


# Three levels: T holds S, which holds B1; T also holds B2; D holds DB1; X lies at the top.
TREE = [{"T": record(FOLDER, "Top"), "S": record(FOLDER, "Sub", "T"),
         "B1": record(BOOKMARK, "one", "S", "https://one.example", 2)},
        {"B2": record(BOOKMARK, "two", "T", "https://two.example"), "D": record(FOLDER, "Doomed"),
         "DB1": record(BOOKMARK, "doomed one", "D", "https://doomed.example"),
         "X": record(BOOKMARK, "x", None, "https://x.example", 3)}]

CHANGES = [
    {"ID": "B1", "Operator": 2, "BookMark": 1, "ParentID": "S", "Title": "one changed",
     "WebSite": "https://one.example/changed", "Position": 2},
    {"ID": "hostN", "Operator": 1, "BookMark": 0, "ParentID": "", "Title": "New folder", "WebSite": "", "Position": 4},
    {"ID": "hostNB", "Operator": 1, "BookMark": 1, "ParentID": "hostN", "Title": "new one",
     "WebSite": "https://new.example", "Position": 1},
    {"ID": "D", "Operator": 3, "BookMark": 0, "ParentID": "", "Title": "Doomed", "WebSite": "", "Position": 1},
]


def listed(records):
    """The host's listing of a store's records: bookmarks only, in id order."""
    out = []
    for rid in sorted(records):
        r = records[rid]
        if r.get("url"):
            out.append({"ID": rid, "Title": r.get("name", ""), "WebSite": r["url"], "ParentID": r.get("parent", [""])[0],
                        "BookMark": 1 if r["com.apple.syncservices.RecordEntityName"] == BOOKMARK else 0,
                        "Position": r.get("position", 1)})
    return out


def sessions(phone):
    """The MobileSync messages of each session, in order."""
    out = []
    for message in phone.Requests(SERVICE):
        if message[0] == "DLMessageVersionExchange":
            out.append([])
        out[-1].append(message)
    return out


def changes_of(session):
    return [m for m in session if m[0] == "SDMessageProcessChanges"]


class BookmarksHostTest(NeedsHost, DeviceTestCase):
    def test_listing_and_update_against_the_phone(self):
        host = Host.Connecting(self, "GetBookmark", "UpdateBookmark=" + json.dumps({"items": json.dumps(CHANGES)}),
                               "GetBookmark")
        phone = self.AddPhone(UDID, flags={"Paired": True}, services={"MobileSync": {BOOKMARKS: {"Batches": TREE}}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        first = host.Next({"call": "GetBookmark"})
        self.assertEqual(first["list"], listed({k: v for batch in TREE for k, v in batch.items()}))
        self.assertEqual(host.Next({"call": "GetBookmark"})["code"], 0)
        update = host.Next({"call": "UpdateBookmark"})
        self.assertEqual(update["code"], 0, update)
        again = host.Next({"call": "GetBookmark"})
        store = phone.sync_stores[BOOKMARKS].records
        # The phone's tree is as asked: the change made, the new folder with its bookmark, the deleted folder gone.
        new_folder, new_bookmark = update["result"][1], update["result"][2]
        self.assertIn(new_folder["ID"], store)
        self.assertEqual(store[new_folder["ID"]]["com.apple.syncservices.RecordEntityName"], FOLDER)
        self.assertEqual(new_bookmark["ParentID"], new_folder["ID"])
        self.assertEqual(store[new_bookmark["ID"]]["parent"], [new_folder["ID"]])
        self.assertEqual(sorted(store), sorted(["T", "S", "B1", "B2", "X", new_folder["ID"], new_bookmark["ID"]]))
        self.assertEqual((store["B1"]["name"], store["B1"]["url"], store["B1"]["parent"]),
                         ("one changed", "https://one.example/changed", ["S"]))
        self.assertEqual(store["S"]["parent"], ["T"])
        self.assertEqual(store["B2"], TREE[1]["B2"])
        self.assertEqual(again["list"], listed(store))
        # The transcript: reads, one deletion (the top folder), the folder batch, the bookmark batch.
        all_sessions = sessions(phone)
        self.assertEqual(len(all_sessions), 5)
        deletion, rebuild = changes_of(all_sessions[2]), changes_of(all_sessions[3])
        self.assertEqual([m[2] for m in deletion], [{"T": "T"}])
        self.assertEqual([m[4]["SyncDeviceLinkEntityNamesKey"] for m in deletion + rebuild],
                         [[BOOKMARK], [FOLDER], [BOOKMARK]])
        folders, bookmarks = rebuild[0][2], rebuild[1][2]
        self.assertEqual(sorted(k for k in folders if not NEW_KEY.match(k)), ["D", "S", "T"])
        self.assertEqual(folders["D"], "D")
        self.assertEqual(sorted(k for k in bookmarks if not NEW_KEY.match(k)), ["B1", "B2"])
        self.assertEqual(bookmarks["B1"]["name"], "one changed")  # the caller's version, not the tree's
        self.assertEqual(len(folders) + len(bookmarks), 7)


class BookmarksProbeTest(DeviceTestCase):
    def Probe_(self, index, script):
        udid = "%s%02d" % (UDID[:-2], index)
        phone = self.AddPhone(udid, flags={"Paired": True}, services={"MobileSync": {BOOKMARKS: script}})
        probe = self.Probe(udid)
        probe("syncpause", 0)
        return phone, probe

    def test_write_failures(self):
        deep = [{"ID": "B1", "Operator": 2, "BookMark": 1, "ParentID": "S", "Title": "changed",
                 "WebSite": "https://one.example", "Position": 2}]
        top = [{"ID": "f", "Operator": 1, "BookMark": 0, "ParentID": "", "Title": "new folder"},
               {"ID": "b", "Operator": 1, "BookMark": 1, "ParentID": "f", "Title": "new", "WebSite": "https://n"}]
        cycle = [{"A": record(FOLDER, "A", "C"), "C": record(FOLDER, "C", "A"), "M": record(BOOKMARK, "m", "A", "u")}]
        rows = [
            # name, script over the tree, request, code, change batches sent, entries the store then holds
            ("failed read", {"Refuse": True}, deep, 3003, 0, None),
            ("folder batch refused", {"ChangeFaults": [{"Mode": "cancel", "Entity": FOLDER}]}, top, 9, 1, 7),
            ("second session refused once", {"RefuseSessions": [3]}, deep, 0, 3, 7),
            ("second session refused twice", {"RefuseSessions": [3, 4]}, deep, 3003, 1, 3),
            ("four-element reply", {"ChangeFaults": [{"Mode": "four", "Entity": BOOKMARK}]}, top, 9, 2, 8),
            ("parent cycle", {"Batches": cycle}, [{"ID": "M", "Operator": 2, "BookMark": 1, "ParentID": "A",
                                                   "Title": "m2", "WebSite": "u"}], 0, 3, 3),
            ("top-level addition", {}, top, 0, 2, 9),
        ]
        for i, (name, script, request, code, batches, held) in enumerate(rows):
            with self.subTest(name):
                phone, probe = self.Probe_(i, dict({"Batches": TREE}, **script))
                answer = probe("updatebookmarks", json.dumps(request))
                self.assertEqual(answer["updatebookmarks"], code, answer)
                sent = [m for m in phone.Requests(SERVICE) if m[0] == "SDMessageProcessChanges"]
                self.assertEqual(len(sent), batches, [m[2] for m in sent])
                if held is not None:
                    self.assertEqual(len(phone.sync_stores[BOOKMARKS].records), held)
                if name == "second session refused once":
                    records = phone.sync_stores[BOOKMARKS].records
                    self.assertEqual(records["B1"]["name"], "changed")  # the retry put the tree back
                    self.assertEqual(records["S"]["parent"], ["T"])
                if name == "top-level addition":
                    self.assertEqual([m[4]["SyncDeviceLinkEntityNamesKey"] for m in sent], [[FOLDER], [BOOKMARK]])
                probe.close()


if __name__ == "__main__":
    unittest.main()
