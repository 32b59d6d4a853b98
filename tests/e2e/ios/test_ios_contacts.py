"""Contacts of a simulated iPhone over MobileSync: the sample host's listing and the read's outcomes."""
import base64
import datetime
import time
import unittest

from iosprobe import DeviceTestCase, Host, NeedsHost

UDID = "00008030-000C0A7AC7500001"
CONTACTS = "com.apple.Contacts"
SERVICE = "com.apple.mobilesync"
ICLOUD = {"com.apple.mobile.data_sync": {"Contacts": {"Sources": ["iCloud"]}}}
PHOTO = b"\x89PNG\r\n\x1a\nphoto bytes"
START = ["DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice", "DLMessagePing"]


def entity(kind, **keys):
    record = {"com.apple.syncservices.RecordEntityName": "com.apple.contacts." + kind}
    record.update({k.replace("_", " "): v for k, v in keys.items()})
    return record


def phonebook():
    """Three batches with every entity and key, an item whose id sorts before its contact's, a 1980 birthday, a
    photo, a member without a contact and values of the wrong kinds."""
    first = {
        "9": entity("Contact", first_name="Nina", middle_name="M", last_name="Ives", company_name="Acme",
                    department="Sales", job_title="Lead", nickname="Nin", notes="met in Oslo", image=PHOTO,
                    birthday=datetime.datetime(1980, 5, 17, 12, 0)),
        "10": entity("Email Address", value="nina@example.com", type="_$!<Work>!$_", contact=["9"]),
        "1": entity("Contact", first_name=5, last_name="Plain", birthday="1990-01-01"),
    }
    second = {
        "20": entity("Phone Number", value="+1 555 0100", type="_$!<Mobile>!$_", contact=["9", "1"]),
        "21": entity("Street Address", street="1 Main St", city="Springfield", state="IL", postal_code="62701",
                     country="USA", country_code="us", label="Office", type="work", contact=["9"]),
        "22": entity("IM", type="Work chat", service="skype", user="nina.chat", contact=["9"]),
        "23": entity("URL", value="https://nina.example", type="home page", contact=["9"]),
        "24": entity("Date", value=datetime.datetime(1990, 6, 1), type="anniversary", contact=["9"]),
        "25": entity("Phone Number", value=5550199, label=3, contact=["9"]),
        "26": entity("Phone Number", value="+1 555 0111", contact="9"),
    }
    third = {
        "30": entity("Group", name="Family", members=["9", "404"]),
        "31": entity("Group", name=7, members="9"),
    }
    return [first, second, third]


def session(acknowledgements):
    return START + ["SDMessageGetAllRecordsFromDevice"] + ["SDMessageAcknowledgeChangesFromDevice"] * acknowledgements


class ContactsHostTest(NeedsHost, DeviceTestCase):
    def test_host_lists_contacts_and_groups(self):
        host = Host.Connecting(self, "GetContact", "GetContact", "GetContactGroup")
        phone = self.AddPhone(UDID, flags={"Paired": True},
                              services={"MobileSync": {CONTACTS: {"Batches": phonebook()}}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        listed = host.Next({"call": "GetContact"})
        self.assertIn("list", listed)
        self.assertEqual(host.Next({"call": "GetContact"})["code"], 0)
        self.assertEqual([m[0] for m in phone.Requests(SERVICE)], session(3))
        again = host.Next({"call": "GetContact"})
        self.assertEqual(host.Next({"call": "GetContact"})["code"], 0)
        self.assertEqual(again["list"], listed["list"])
        self.assertEqual([m[0] for m in phone.Requests(SERVICE)], session(3))  # the second call read nothing
        groups = host.Next({"call": "GetContactGroup"})
        self.assertEqual(groups["code"], 0)
        self.assertEqual([m[0] for m in phone.Requests(SERVICE)], session(3) * 2)
        requests = phone.Requests(SERVICE)
        self.assertEqual(requests[0], ["DLMessageVersionExchange", "DLVersionsOk", 100])
        self.assertEqual(requests[1], ["SDMessageSyncDataClassWithDevice", CONTACTS, "---", "", 106,
                                       "___EmptyParameterString___"])
        self.assertEqual(requests[2], ["DLMessagePing", CONTACTS])
        self.assertEqual(requests[3], ["SDMessageGetAllRecordsFromDevice", CONTACTS])
        self.assertEqual(requests[4], ["SDMessageAcknowledgeChangesFromDevice", CONTACTS])

        contacts = listed["list"]
        self.assertEqual([c["ID"] for c in contacts], ["1", "9"])
        plain, nina = contacts
        self.assertEqual((plain["FirstName"], plain["LastName"], plain["Event"]), ("", "Plain", []))
        self.assertEqual([p["Name"] for p in plain["Phone"]], ["+1 555 0100"])
        self.assertEqual((nina["FirstName"], nina["MiddleName"], nina["LastName"], nina["Company"],
                          nina["Department"], nina["Job"], nina["NickerName"], nina["Note"]),
                         ("Nina", "M", "Ives", "Acme", "Sales", "Lead", "Nin", "met in Oslo"))
        self.assertEqual(base64.b64decode(nina["Photo"].split(",", 1)[1]), PHOTO)
        self.assertEqual([(e["ID"], e["Name"], e["LabelType"]) for e in nina["Email"]],
                         [("10", "nina@example.com", 1)])
        self.assertEqual([(p["ID"], p["Name"], p["LabelType"]) for p in nina["Phone"]],
                         [("20", "+1 555 0100", 2), ("25", "", 99)])
        self.assertEqual(nina["Phone"][1]["Label"], "")
        address = nina["Address"][0]
        self.assertEqual((address["Street"], address["City"], address["State"], address["PostalCode"],
                          address["Country"], address["CountryCode"], address["Label"], address["LabelType"]),
                         ("1 Main St", "Springfield", "IL", "62701", "USA", "us", "Office", 1))
        self.assertEqual([(i["Label"], i["Name"], i["LabelType"]) for i in nina["IM"]], [("Work chat", "nina.chat", 10)])
        self.assertEqual([(w["Name"], w["LabelType"]) for w in nina["Website"]], [("https://nina.example", 22)])
        self.assertEqual([(e["ID"], e["Name"], e["LabelType"]) for e in nina["Event"]],
                         [("24", "1990/06/01", 23), ("11111", "1980/05/17", 24)])
        self.assertEqual(nina["Group"], ["30"])
        self.assertEqual(groups["result"], [
            {"AlbumID": "30", "AlbumName": "Family", "Member": ["9", "404"], "Operator": 0},
            {"AlbumID": "31", "AlbumName": "", "Member": [], "Operator": 0}])


def batches_of(*ids):
    return [{i: entity("Contact", first_name="n" + i) for i in batch} for batch in ids]


class ContactsReadTest(DeviceTestCase):
    def Read(self, index, script, domains=None, flags=None):
        udid = "%s%02d" % (UDID[:-2], index)
        phone = self.AddPhone(udid, flags=dict({"Paired": True}, **(flags or {})), domains=domains or {},
                              services={"MobileSync": {CONTACTS: script} if script is not None else {}})
        probe = self.Probe(udid)
        probe("syncpause", 0)
        answer = probe("contacts")
        return phone, probe, answer

    def test_read_outcomes(self):
        rows = [
            # name, script, domains, code, contacts listed, acknowledgements
            ("no records, iCloud", {"Batches": [{}]}, ICLOUD, 8, None, 1),
            ("records, iCloud", {"Batches": batches_of(["1"])}, ICLOUD, 0, 1, 1),
            ("refused, iCloud", {"Refuse": True}, ICLOUD, 8, None, None),
            ("refused", {"Refuse": True}, {}, 3003, None, None),
            ("class unknown to the phone", None, {}, 3003, None, None),
            ("drop after batch 2", {"Batches": batches_of(["1"], ["2"], ["3"]), "DropAfterBatch": 2}, {}, 3002,
             None, 2),
            ("reply to the request no array", {"Batches": batches_of(["1"]), "NotArrayAt": 0}, {}, 9, None, 0),
            ("reply to an acknowledgement no array", {"Batches": batches_of(["1"], ["2"]), "NotArrayAt": 1}, {}, 9,
             None, 1),
            ("ready marker in small letters", {"Batches": batches_of(["1"], ["2"]), "ReadyMarker": "lower"}, {}, 0,
             2, 2),
            ("ready marker with a dictionary", {"Batches": batches_of(["1"]), "ReadyMarker": "dict"}, {}, 0, 1, 1),
            ("an empty array", {"Batches": batches_of(["1"], ["2"]), "EmptyArrayAt": 1}, {}, 0, 2, 3),
        ]
        for i, (name, script, domains, code, listed, acks) in enumerate(rows):
            with self.subTest(name):
                phone, probe, answer = self.Read(i, script, domains)
                self.assertEqual(answer["contacts"], code)
                if listed is None:
                    self.assertIsNone(answer["list"])
                else:
                    self.assertEqual(len(answer["list"]), listed)
                names = [m[0] for m in phone.Requests(SERVICE)]
                if acks is None:
                    self.assertEqual(names, START[:2])  # nothing is sent after the refusal
                else:
                    self.assertEqual(names, session(acks))
                if code != 0:
                    again = probe("contacts")  # a read that did not complete is not kept: the phone is read again
                    self.assertEqual((again["contacts"], again["list"]), (code, None))
                    if acks is not None:
                        self.assertEqual(len(phone.Requests(SERVICE)), 2 * len(names))
                probe.close()

    def test_endless_batches_end_with_9(self):
        phone, probe, answer = self.Read(0, {"Batches": batches_of(["1"], ["2"]), "Endless": True})
        self.assertEqual(answer["contacts"], 9)
        acks = [m for m in phone.Requests(SERVICE) if m[0] == "SDMessageAcknowledgeChangesFromDevice"]
        self.assertEqual(len(acks), 9999)

    def test_no_service_after_three_attempts(self):
        for i, (domains, code) in enumerate([({}, 3000), (ICLOUD, 8)]):
            udid = "%s%02d" % (UDID[:-2], i)
            phone = self.AddPhone(udid, flags={"Paired": True, "DisabledServices": [SERVICE]}, domains=domains)
            probe = self.Probe(udid)
            started = time.monotonic()
            self.assertEqual(probe("contacts")["contacts"], code)
            self.assertGreaterEqual(time.monotonic() - started, 5.5)  # two 3-second pauses
            starts = [r for r in phone.Requests("lockdown")
                      if r.get("Request") == "StartService" and r.get("Service") == SERVICE]
            self.assertEqual(len(starts), 3)
            self.assertEqual(phone.Requests(SERVICE), [])
            probe.close()


if __name__ == "__main__":
    unittest.main()
