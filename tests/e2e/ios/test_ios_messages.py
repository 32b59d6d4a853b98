"""Messages and call history of simulated iPhones: the file relay, the databases fetched by a selective backup, the
probe's device whose relay hands over a prepared archive, and the sample host."""
import os
import sys
import threading
import time
import unittest

from iosprobe import AddinTestCase, DeviceTestCase, Host, NeedsHost, private_tmp_available
from messagescene import ADDRESS_BOOK, CALL_HISTORY, SMS_DB, address_book, call_history, sms_db

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios"))
from iossim import cpio  # noqa: E402

UDID = "00008030-000C0A7AC7510001"
RELAY = "com.apple.mobile.file_relay"
JANUARY = 569505600  # 2019-01-18 12:00:00 UTC, seconds since 2001
JULY = 585144000     # 2019-07-18 12:00:00 UTC
NS = 1000000000

PEOPLE = [("Ann", "Cole", ["+86 138-0013-8000"]), ("Bo", "Ek", ["555-0199"])]
# Message 4 has no handle (not listed).
MESSAGES = sms_db([(1, "13800138000"), (2, "+1 555 0199"), (3, "+44 20 7946 0000")], [
    (1, 1, "hello", 0, 0, JANUARY * NS, 1),
    (2, 2, "sent one", 1, 1, (JANUARY + 3600) * NS, 0),
    (3, 3, "not sent", 1, 0, (JANUARY + 7200) * NS, 0),
    (4, 0, "to a group", 1, 1, (JANUARY + 10800) * NS, 0),
])
CALLS = call_history([
    (1, "13800138000", JANUARY + 0.6, 62.5, 1, 1, None),
    (2, "+1 555 0199", JULY, 0.4, 1, None, 1),
    (3, "999", JULY + 60, 10, 16, 0, 1),
])
DATABASES = {SMS_DB: MESSAGES, ADDRESS_BOOK: address_book(PEOPLE), CALL_HISTORY: CALLS}


def listed_messages(hours):
    """The three listed messages, newest first, at the local hours of 12:00, 13:00 and 14:00 UTC."""
    return [
        {"ID": "3", "Phone": "+44 20 7946 0000", "ShowName": "", "Content": "not sent", "MsgType": 5, "Read": 0, "Operator": 0,
         "Date": "2019/01/18 " + hours[2]},
        {"ID": "2", "Phone": "+1 555 0199", "ShowName": "EkBo", "Content": "sent one", "MsgType": 4, "Read": 0, "Operator": 0,
         "Date": "2019/01/18 " + hours[1]},
        {"ID": "1", "Phone": "13800138000", "ShowName": "ColeAnn", "Content": "hello", "MsgType": 1, "Read": 1, "Operator": 0,
         "Date": "2019/01/18 " + hours[0]},
    ]


def relay_archive(entries):
    return cpio.gzip_archive(entries)


class MessagesTest(DeviceTestCase):
    def setUp(self):
        super().setUp()
        self.private_tmp = private_tmp_available()
        self.count = 0

    def Phone(self, offset=0.0, files=None, relay=None, flags=None):
        self.count += 1
        udid = "%s%02d" % (UDID[:-2], self.count)
        phone = self.AddPhone(udid, values={"TimeZoneOffsetFromUTC": float(offset)},
                              flags=dict({"Paired": True}, **(flags or {})),
                              files=DATABASES if files is None else files,
                              services={"FileRelay": relay} if relay is not None else {})
        return udid, phone

    def Connected(self, udid):
        probe = self.Probe(udid, private_tmp=self.private_tmp)
        self.assertEqual(probe("connect"), {"connect": 0})
        return probe

    def AssertClosed(self, phone):
        """The relay's one connection was closed by the computer (the phone sees it a moment later)."""
        deadline = time.monotonic() + 10
        while not phone.hangups and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(phone.hangups, [RELAY])

    def AssertTmpEmpty(self, probe):
        if self.private_tmp:
            self.assertEqual(probe.TmpEntries(), [])

    def test_messages_of_two_phones_at_once_in_their_own_offsets(self):
        phones = [(self.Phone(-18000), ["07:00:00", "08:00:00", "09:00:00"]),
                  (self.Phone(19800), ["17:30:00", "18:30:00", "19:30:00"])]
        probes = [self.Connected(udid) for (udid, _), _ in phones]
        answers = [None, None]

        def read(i):
            answers[i] = probes[i]("sms")

        threads = [threading.Thread(target=read, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        for i, ((udid, phone), hours) in enumerate(phones):
            self.assertEqual(answers[i], {"sms": 0, "list": listed_messages(hours)})
            self.assertEqual(phone.Requests(RELAY), [{"Sources": ["UserDatabases"]}])  # tried first
            self.AssertClosed(phone)
            self.AssertTmpEmpty(probes[i])

    def test_calls_in_the_computers_zone_at_each_date(self):
        udid, _ = self.Phone(3600)
        zones = [("Europe/Berlin", "2019/01/18 13:00:00", "2019/07/18 14:00:00", "2019/07/18 14:01:00"),
                 ("Asia/Kolkata", "2019/01/18 17:30:00", "2019/07/18 17:30:00", "2019/07/18 17:31:00")]
        for zone, january, july, later in zones:
            with self.subTest(zone):
                self.env["TZ"] = zone
                probe = self.Connected(udid)
                self.assertEqual(probe("calls"), {"calls": 0, "list": [
                    {"ID": "1", "Number": "13800138000", "ShowName": "ColeAnn", "Date": january, "Duration": 62,
                     "Type": 1, "Operator": 0},
                    {"ID": "2", "Number": "+1 555 0199", "ShowName": "EkBo", "Date": july, "Duration": 0, "Type": 6,
                     "Operator": 0},
                    {"ID": "3", "Number": "999", "ShowName": "999", "Date": later, "Duration": 10, "Type": 4,
                     "Operator": 0}]})
                self.AssertTmpEmpty(probe)
                probe.close()

    def test_phone_without_the_databases(self):
        udid, phone = self.Phone(files={})
        probe = self.Connected(udid)
        self.assertEqual(probe("sms"), {"sms": 0, "list": []})
        self.assertEqual(probe("calls"), {"calls": 0, "list": []})
        self.AssertTmpEmpty(probe)

    def test_file_relay_answers(self):
        rows = [
            # name, scenario, code
            ("acknowledged in small letters", {"Status": "acknowledged"}, 103),
            ("acknowledged", {}, 103),
            ("no status", {"Reply": {"Other": "x"}}, 3003),
            ("status not text", {"Reply": {"Status": 1}}, 3003),
            ("an error", {"Reply": {"Error": "InvalidSource"}}, 3003),
            ("another status", {"Status": "Busy"}, 3003),
        ]
        for name, relay, code in rows:
            with self.subTest(name):
                udid, phone = self.Phone(relay=relay)
                probe = self.Connected(udid)
                self.assertEqual(probe("filerelay", "UserDatabases"), {"filerelay": code})
                self.assertEqual(phone.Requests(RELAY), [{"Sources": ["UserDatabases"]}])
                self.AssertClosed(phone)
                probe.close()
        udid, phone = self.Phone(flags={"DisabledServices": [RELAY]})
        probe = self.Connected(udid)
        self.assertEqual(probe("filerelay", "UserDatabases"), {"filerelay": 3000})
        self.assertEqual(phone.Requests(RELAY), [])

    def test_relay_archives(self):
        good = [("var", None), ("var/mobile", None), ("var/mobile/Library", None),
                ("var/mobile/Library/SMS", None), ("var/mobile/Library/SMS/sms.db", MESSAGES),
                ("var/mobile/Library/AddressBook", None),
                ("var/mobile/Library/AddressBook/AddressBook.sqlitedb", DATABASES[ADDRESS_BOOK])]
        rows = [
            ("good", relay_archive(good), 0),
            ("not a gzip", b"\x1f\x8b garbage that does not unpack", 4),
            ("a cut archive", relay_archive(good)[:300], 4),
            ("an entry leaving the folder", relay_archive(good + [("../x", b"outside")]), 4),
            ("no address book", relay_archive(good[:5]), 4),
        ]
        udid, phone = self.Phone(-18000, files={})
        probe = self.Connected(udid)
        for name, data, code in rows:
            with self.subTest(name):
                path = os.path.join(self.tmp, "relay.gzip")
                with open(path, "wb") as f:
                    f.write(data)
                probe("relayarchive", path)
                answer = probe("sms")
                self.assertEqual(answer["sms"], code)
                if code == 0:
                    self.assertEqual(answer["list"], listed_messages(["07:00:00", "08:00:00", "09:00:00"]))
                else:
                    self.assertIsNone(answer["list"])
                self.AssertTmpEmpty(probe)
        self.assertEqual(phone.Requests(RELAY), [])  # the prepared archive stood in for the phone


class MessagesHostTest(NeedsHost, DeviceTestCase):
    @staticmethod
    def Answer(host, call):
        """(code, list handed over) of the call."""
        listed = None
        while True:
            line = host.Next({"call": call}, timeout=90)
            if "list" in line:
                listed = line["list"]
            if "code" in line:
                return line["code"], listed

    def test_messages_and_calls_by_a_capture(self):
        host = Host.Connecting(self, "GetSMS", "GetCallhistroy", wait=120)
        phone = self.AddPhone(UDID, flags={"Paired": True}, values={"ProductVersion": "11.2"},
                              files=dict(DATABASES, **{"/var/mobile/Media/later.bin": b"b" * 4000000}))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        code, messages = self.Answer(host, "GetSMS")
        self.assertEqual((code, [m["ID"] for m in messages]), (0, ["3", "2", "1"]))
        self.assertEqual(phone.Requests(RELAY), [{"Sources": ["UserDatabases"]}])  # tried first
        code, calls = self.Answer(host, "GetCallhistroy")
        self.assertEqual((code, [(c["ID"], c["ShowName"]) for c in calls]),
                         (0, [("1", "ColeAnn"), ("2", "EkBo"), ("3", "999")]))
        # Each capture stopped the phone's upload once its files were in: no stream was answered.
        uploads = [e for e in phone.Requests("com.apple.mobilebackup2") if isinstance(e, dict) and
                   e.get("Stream") == "upload"]
        self.assertFalse(any(e["Answered"] for e in uploads), uploads)
        self.assertEqual(phone.started_services.count("com.apple.mobilebackup2"), 2)


class MessagesInOneHostTest(AddinTestCase):
    def test_two_phones_read_at_once_round_after_round(self):
        # One process, a thread per phone: every round gives the phone's own list.
        host = self.Host()
        phones = {}
        for i, (offset, hours) in enumerate([(-18000, ["07:00:00", "08:00:00", "09:00:00"]),
                                             (19800, ["17:30:00", "18:30:00", "19:30:00"])]):
            udid = "%s%02d" % (UDID[:-2], 60 + i)
            self.AddPhone(udid, values={"TimeZoneOffsetFromUTC": float(offset)}, flags={"Paired": True},
                          files=DATABASES)
            self.assertEqual(host("wait", udid), {"wait": True})
            self.assertEqual(host("connect", udid), {"connect": 0})
            phones[udid] = hours
        answer = host("smsall", 50)
        for udid, hours in phones.items():
            with self.subTest(udid):
                result = answer[udid]
                self.assertEqual((result["rc"], result["list"]), (0, listed_messages(hours)))
                self.assertEqual(result["differing"], 0, result.get("other"))


if __name__ == "__main__":
    unittest.main()
