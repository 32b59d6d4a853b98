"""Contact changes written to a simulated iPhone over MobileSync: the sample host's round trip, the transcript of
one update, groups, and what failed exchanges leave."""
import base64
import datetime
import json
import re

from iosprobe import DeviceTestCase, Host, NeedsHost

UDID = "00008030-000C0A7AC7510001"
CONTACTS = "com.apple.Contacts"
SERVICE = "com.apple.mobilesync"
NEW_KEY = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
EPOCH = datetime.datetime(2001, 1, 1)


def entity(kind, **keys):
    record = {"com.apple.syncservices.RecordEntityName": "com.apple.contacts." + kind}
    record.update({k.replace("_", " "): v for k, v in keys.items()})
    return record


def photo(data):
    return "data:image/jpg;base64," + base64.b64encode(data).decode()


def phonebook():
    return [{
        "1": entity("Contact", first_name="Ann", last_name="Cole", company_name="Acme", image=b"photo of Ann",
                    birthday=datetime.datetime(1980, 5, 17, 12)),
        "2": entity("Contact", first_name="Bo", last_name="Berg", image=b"photo of Bo"),
        "3": entity("Contact", first_name="Cy", image=b"photo of Cy"),
        "4": entity("Contact", first_name="Dee"),
        "11": entity("Phone Number", value="555-0101", type="_$!<Mobile>!$_", contact=["1"]),
        "12": entity("Email Address", value="dee@example.com", type="home", contact=["4"]),
        "30": entity("Group", name="Family", members=["1", "4"]),
    }]


# Adds a contact with one item of every kind and a group join; changes Ann (keep markers, empty company, a new
# phone, a new photo), Bo (photo kept) and Cy (photo removed); deletes Dee.
CHANGES = [
    {"ID": "", "Operator": 1, "FirstName": "Eve", "LastName": "Stone",
     "Phone": [{"Name": "555-0199", "Label": "", "LabelType": 2, "ID": "", "Operator": 1}],
     "Email": [{"Name": "eve@example.com", "Label": "", "LabelType": 1, "ID": "", "Operator": 1}],
     "IM": [{"Name": "eve.chat", "Label": "Chat", "LabelType": 10, "ID": "", "Operator": 1}],
     "Address": [{"City": "Oslo", "Street": "1 Fjord Rd", "Label": "", "LabelType": 0, "ID": "", "Operator": 1}],
     "Website": [{"Name": "https://eve.example", "Label": "", "LabelType": 22, "ID": "", "Operator": 1}],
     "Event": [{"Name": "1999/12/31", "Label": "", "LabelType": 23, "ID": "", "Operator": 1}],
     "Group": [{"ID": "30", "Operator": 1}]},
    {"ID": "1", "Operator": 2, "FirstName": "zentrovanull", "LastName": "Cole-Ives", "Company": "",
     "Photo": photo(b"new photo of Ann"), "UpdateHead": 2,
     "Phone": [{"Name": "555-0102", "Label": "", "LabelType": 1, "ID": "", "Operator": 1}]},
    {"ID": "2", "Operator": 2, "FirstName": "Bo", "LastName": "Borg"},
    {"ID": "3", "Operator": 2, "FirstName": "Cy", "Photo": photo(b"ignored"), "UpdateHead": 3},
    {"ID": "4", "Operator": 3},
]


def day_of(value):
    return (EPOCH + datetime.timedelta(seconds=(value - EPOCH).total_seconds())).strftime("%Y/%m/%d")


def store_view(store):
    """The phone's contacts as the host should list them: name, company, photo, birthday, items and groups."""
    view = {}
    records = store.records
    for cid, record in records.items():
        if record["com.apple.syncservices.RecordEntityName"] != "com.apple.contacts.Contact":
            continue
        items = {}
        for iid, item in records.items():
            if cid in item.get("contact", []):
                kind = item["com.apple.syncservices.RecordEntityName"].rsplit(".", 1)[1]
                value = item.get("value", item.get("user", item.get("city")))
                items.setdefault(kind, []).append((iid, day_of(value) if isinstance(value, datetime.datetime)
                                                   else value))
        groups = sorted(gid for gid, group in records.items() if cid in group.get("members", []))
        birthday = record.get("birthday")
        view[cid] = {"FirstName": record.get("first name", ""), "LastName": record.get("last name", ""),
                     "Company": record.get("company name", ""), "Photo": record.get("image", b""),
                     "Birthday": day_of(birthday) if birthday else None,
                     "Items": {k: sorted(v) for k, v in items.items()}, "Groups": groups}
    return view


def host_view(contacts):
    kinds = {"Phone": "Phone Number", "Email": "Email Address", "IM": "IM", "Address": "Street Address",
             "Website": "URL", "Event": "Date"}
    view = {}
    for c in contacts:
        items = {}
        birthday = None
        for key, kind in kinds.items():
            for item in c[key]:
                if key == "Event" and item["ID"] == "11111":
                    birthday = item["Name"]
                    continue
                items.setdefault(kind, []).append((item["ID"], item["City"] if key == "Address" else item["Name"]))
        view[c["ID"]] = {"FirstName": c["FirstName"], "LastName": c["LastName"], "Company": c["Company"],
                         "Photo": base64.b64decode(c["Photo"].split(",", 1)[1]) if c["Photo"] else b"",
                         "Birthday": birthday, "Items": {k: sorted(v) for k, v in items.items()},
                         "Groups": sorted(c["Group"])}
    return view


class ContactsWriteHostTest(NeedsHost, DeviceTestCase):
    def RoundTrip(self, index, zone):
        udid = "%s%02d" % (UDID[:-2], index)
        host = Host.Connecting(self, "GetContact", "UpdateContact=" + json.dumps({"items": json.dumps(CHANGES)}),
                               "GetContactGroup", "GetContact", env=dict(self.env, TZ=zone), work="work%d" % index)
        phone = self.AddPhone(udid, flags={"Paired": True},
                              services={"MobileSync": {CONTACTS: {"Batches": phonebook()}}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        host.Next({"call": "GetContact", "code": 0})
        update = host.Next({"call": "UpdateContact"})
        self.assertEqual(update["code"], 0, update)
        groups = host.Next({"call": "GetContactGroup"})
        reread = host.Next({"call": "GetContact"})
        self.assertEqual(host.Next({"call": "GetContact"})["code"], 0)
        host.close()  # the next host is to see only the next phone
        self.sim.Detach(udid)
        return phone, update["result"], groups["result"], reread["list"]

    def test_round_trip_in_two_zones(self):
        for index, zone in enumerate(["Asia/Tokyo", "America/Los_Angeles"]):
            with self.subTest(zone):
                phone, answer, groups, contacts = self.RoundTrip(index, zone)
                store = phone.sync_stores[CONTACTS]
                # The answer carries the phone's ids.
                eve = answer[0]
                self.assertIn(eve["ID"], store.records)
                self.assertEqual(store.records[eve["ID"]]["first name"], "Eve")
                for key in ("Phone", "Email", "IM", "Address", "Website"):
                    self.assertIn(eve[key][0]["ID"], store.records, key)
                    self.assertEqual(eve[key][0]["Operator"], 0, key)
                self.assertEqual([e["Name"] for e in eve["Event"]], ["1999/12/31"])
                self.assertEqual(answer[1]["ID"], "1")
                self.assertEqual(answer[1]["FirstName"], "Ann")
                # The re-read equals the phone's store.
                self.assertEqual(host_view(contacts), store_view(store))
                view = host_view(contacts)
                self.assertNotIn("4", view)
                self.assertEqual((view["1"]["FirstName"], view["1"]["LastName"], view["1"]["Company"]),
                                 ("Ann", "Cole-Ives", ""))
                self.assertEqual(view["1"]["Birthday"], "1980/05/17")
                self.assertEqual(view["1"]["Photo"], b"new photo of Ann")
                self.assertEqual(view["2"]["Photo"], b"photo of Bo")
                self.assertEqual(view["3"]["Photo"], b"")
                self.assertEqual(len(view["1"]["Items"]["Phone Number"]), 2)
                self.assertEqual(view[eve["ID"]]["Items"]["Date"][0][1], "1999/12/31")
                self.assertEqual(view[eve["ID"]]["Groups"], ["30"])
                self.assertEqual(groups, [{"AlbumID": "30", "AlbumName": "Family", "Member": ["1", eve["ID"]],
                                           "Operator": 0}])
                self.CheckTranscript(phone)

    def CheckTranscript(self, phone):
        requests = phone.Requests(SERVICE)
        starts = [i for i, m in enumerate(requests) if m[0] == "DLMessageVersionExchange"]
        self.assertEqual(len(starts), 4)  # read, the update's two sessions, the group listing's read
        first, second = requests[starts[1]:starts[2]], requests[starts[2]:starts[3]]
        start = ["DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice", "DLMessagePing"]
        self.assertEqual([m[0] for m in first], start + ["SDMessageProcessChanges"] * 7 +
                         ["SDMessageFinishSessionOnDevice"])
        self.assertEqual([m[0] for m in second], start + ["SDMessageProcessChanges", "SDMessageFinishSessionOnDevice"])
        changes = [m for m in first + second if m[0] == "SDMessageProcessChanges"]
        self.assertEqual([m[4]["SyncDeviceLinkEntityNamesKey"] for m in changes],
                         [["com.apple.contacts." + k] for k in ("Contact", "Email Address", "Phone Number", "IM",
                                                                "Street Address", "URL", "Date", "Group")])
        for message in changes:
            self.assertEqual(len(message), 5)
            self.assertIs(type(message[3]), int)
            self.assertIs(type(message[4]["SyncDeviceLinkAllRecordsOfPulledEntityTypeSentKey"]), int)
        contact_keys = sorted(changes[0][2])
        self.assertEqual([k for k in contact_keys if not NEW_KEY.match(k)], ["1", "2", "3", "4"])
        self.assertEqual(len(contact_keys), 5)
        self.assertEqual(changes[0][2]["4"], "4")
        self.assertEqual(changes[0][2]["1"]["first name"], "Ann")
        self.assertEqual(changes[0][2]["1"]["company name"], "")
        self.assertEqual(changes[0][2]["2"]["image"], b"photo of Bo")
        self.assertNotIn("image", changes[0][2]["3"])
        self.assertTrue(all(NEW_KEY.match(k) for m in changes[1:7] for k in m[2]))
        self.assertEqual(list(changes[7][2]), ["30"])


def contact_line(first, **extra):
    line = {"ID": "", "Operator": 1, "FirstName": first}
    line.update(extra)
    return line


# Per item kind: the host's list, a record of Ann's on the phone, and a new item of the kind.
ITEM_KINDS = [
    ("Phone Number", "Phone", entity("Phone Number", value="555-0103", type="work"), {"Name": "555-0104"}),
    ("Email Address", "Email", entity("Email Address", value="ann@example.com", type="work"),
     {"Name": "ann@example.org"}),
    ("IM", "IM", entity("IM", user="ann.chat", service="skype", type="Chat"), {"Name": "ann.talk"}),
    ("Street Address", "Address", entity("Street Address", city="Bergen", type="home"), {"City": "Oslo"}),
    ("URL", "Website", entity("URL", value="https://ann.example", type="home"), {"Name": "https://ann.test"}),
    ("Date", "Event", entity("Date", value=datetime.datetime(1990, 1, 2), type="anniversary"),
     {"Name": "2001/02/03"}),
]


class ContactsWriteTest(DeviceTestCase):
    def Phone(self, index, script_extra=None, batches=None):
        udid = "%s%02d" % (UDID[:-2], 50 + index)
        script = {"Batches": batches or phonebook()}
        script.update(script_extra or {})
        phone = self.AddPhone(udid, flags={"Paired": True}, services={"MobileSync": {CONTACTS: script}})
        probe = self.Probe(udid)
        probe("syncpause", 0)
        self.assertEqual(probe("contacts")["contacts"], 0)
        return phone, probe

    def test_groups(self):
        phone, probe = self.Phone(0)
        added = probe("updategroups", json.dumps([{"AlbumID": "", "AlbumName": "Friends", "Operator": 1}]))
        self.assertEqual(added["updategroups"], 0)
        new_id = added["result"][0]["AlbumID"]
        store = phone.sync_stores[CONTACTS].records
        self.assertEqual(store[new_id], entity("Group", name="Friends"))
        renamed = probe("updategroups", json.dumps([{"AlbumID": "30", "AlbumName": "Kin", "Member": ["x"],
                                                     "Operator": 2}]))
        self.assertEqual(renamed["updategroups"], 0)
        self.assertEqual(store["30"], entity("Group", name="Kin", members=["1", "4"]))
        self.assertEqual(probe("updategroups", json.dumps([{"AlbumID": new_id, "Operator": 3}]))["updategroups"], 0)
        self.assertNotIn(new_id, store)
        self.assertEqual(probe("updategroups", json.dumps([{"AlbumID": "30", "AlbumName": "x", "Operator": 0}]))
                         ["updategroups"], 0)
        last = [m for m in phone.Requests(SERVICE) if m[0] == "SDMessageProcessChanges"][-1]
        self.assertEqual(len(last), 4)
        self.assertEqual(probe("groups")["json"], [{"AlbumID": "30", "AlbumName": "Kin", "Member": ["1", "4"],
                                                    "Operator": 0}])

    def test_failures(self):
        add = [contact_line("Eve"), {"ID": "1", "Operator": 2, "Company": "Initech"}]
        rows = [
            # name, script, what happens after the read, the change set, codes, whether the phone took the changes
            ("dropped before the send", {"ChangeFaults": [{"Mode": "drop", "At": "ping", "Skip": 1}]}, None, add,
             (3001, 3002), False),
            ("dropped instead of the reply", {"ChangeFaults": [{"Mode": "drop"}]}, None, add, (3002,), False),
            ("two elements", {"ChangeFaults": [{"Mode": "two"}]}, None, add, (3002,), False),
            ("four elements", {"ChangeFaults": [{"Mode": "four"}]}, None, add, (3002,), False),
            ("cancelled", {"ChangeFaults": [{"Mode": "cancel"}]}, None, add, (3002,), False),
            ("third element no map", {"ChangeFaults": [{"Mode": "nomap"}]}, None, add, (9,), True),
            ("id no text", {"ChangeFaults": [{"Mode": "nontext"}]}, None, add, (9,), True),
            ("refused class", {}, "refuse", add, (3003,), False),
            ("no service", {}, "no service", add, (3000,), False),
        ]
        for i, (name, script, after, changes, codes, taken) in enumerate(rows):
            with self.subTest(name):
                phone, probe = self.Phone(1 + i, script)
                store = phone.sync_stores[CONTACTS]
                if after == "refuse":
                    phone.scenario.services["MobileSync"][CONTACTS]["Refuse"] = True
                elif after == "no service":
                    phone.flags["DisabledServices"] = [SERVICE]
                before = {k: dict(v) if isinstance(v, dict) else v for k, v in store.records.items()}
                answer = probe("updatecontacts", json.dumps(changes))
                self.assertIn(answer["updatecontacts"], codes)
                self.assertEqual(answer["result"], "")  # the result text is left as it was
                names = [r.get("first name") for r in store.records.values()
                         if r["com.apple.syncservices.RecordEntityName"] == "com.apple.contacts.Contact"]
                self.assertEqual("Eve" in names, taken)
                if not taken:
                    self.assertEqual(store.records, before)
                # A later listing shows nothing the phone lacks.
                listed = probe("contacts")
                self.assertEqual(listed["contacts"], 0)
                for contact in listed["list"]:
                    self.assertIn(contact["ID"], store.records)
                    self.assertEqual(contact["Company"], store.records[contact["ID"]].get("company name", ""))
                probe.close()

    def test_refused_item_batch_changes_no_cached_item(self):
        ann = {"ID": "1", "Operator": 2, "FirstName": "Ann", "LastName": "Cole", "Company": "Acme"}
        for i, (kind, key, record, added) in enumerate(ITEM_KINDS):
            with self.subTest(kind):
                batches = phonebook()
                batches[0]["20"] = dict(record, contact=["1"])
                phone, probe = self.Phone(40 + i, {"ChangeFaults": [
                    {"Mode": "two", "Entity": "com.apple.contacts." + kind}]}, batches)
                store = phone.sync_stores[CONTACTS]
                new_item = dict(added, Label="", LabelType=1, ID="", Operator=1)
                changes = [contact_line("Eve", **{key: [dict(new_item)]}),
                           dict(ann, **{key: [{"ID": "20", "Operator": 3}, dict(new_item)]})]
                self.assertEqual(probe("updatecontacts", json.dumps(changes))["updatecontacts"], 3002)
                self.assertIn("20", store.records)
                listed = probe("contacts")
                self.assertEqual(listed["contacts"], 0)
                self.assertEqual(host_view(listed["list"]), store_view(store))
                # An unrelated change of Ann sends her record alone and keeps her item on the phone.
                sent = len(phone.Requests(SERVICE))
                answer = probe("updatecontacts", json.dumps([dict(ann, Company="Initech")]))
                self.assertEqual(answer["updatecontacts"], 0)
                changes = [m for m in phone.Requests(SERVICE)[sent:] if m[0] == "SDMessageProcessChanges"]
                self.assertEqual([m[4]["SyncDeviceLinkEntityNamesKey"] for m in changes],
                                 [["com.apple.contacts.Contact"]])
                self.assertEqual(store.records["1"]["company name"], "Initech")
                self.assertIn("20", store.records)
                self.assertEqual(host_view(probe("contacts")["list"]), store_view(store))
                probe.close()

    def test_item_of_a_contact_the_phone_lost_cancels(self):
        phone, probe = self.Phone(30)
        store = phone.sync_stores[CONTACTS]
        store.Remove("1")  # gone from the phone since the read
        before = dict(store.records)
        answer = probe("updatecontacts", json.dumps(
            [{"ID": "1", "Operator": 0, "Phone": [{"Name": "555", "ID": "", "Operator": 1}]}]))
        self.assertEqual(answer["updatecontacts"], 3002)
        self.assertEqual(store.records, before)
        self.assertEqual([m[0] for m in phone.Requests(SERVICE)][-2:],
                         ["SDMessageProcessChanges", "SDMessageFinishSessionOnDevice"])

    def test_nothing_sent_for_requests_without_changes(self):
        phone, probe = self.Phone(20)
        before = len(phone.Requests(SERVICE))
        for items in ("[]", "not json"):
            self.assertEqual(probe("updatecontacts", items)["updatecontacts"], 2)
        dated = [{"ID": "1", "Operator": 0, "Event": [{"Name": "31/12/1990", "ID": "", "Operator": 1}]}]
        self.assertEqual(probe("updatecontacts", json.dumps(dated))["updatecontacts"], 2)
        self.assertEqual(len(phone.Requests(SERVICE)), before)


if __name__ == "__main__":
    import unittest
    unittest.main()
