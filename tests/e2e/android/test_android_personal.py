"""Messages, call log, contacts and groups, notes, bookmarks and voice memos through the companion app: list requests
and replies, changes appended to the answer, deletions by id, the group members both ways, messages and calls."""
import json
import os
import unittest

from test_android_media import MediaTestCase

STORES = {
    "sms": [{"ID": "7", "Address": "+1555", "Content": "hi", "Operator": 0}],
    "calls": [{"ID": "c1", "Number": "+1555", "Duration": 30}],
    "contacts": [{"ID": "k1", "Name": "Ada"}],
    "groups": [{"GroupName": "Family", "ID": "g1"}, {"GroupName": "Work", "ID": "g2"}],
    "bookmarks": [{"ID": "b1", "Title": "News", "URL": "https://example.com"}],
    "notes": [{"ID": "n1", "Title": "todo"}],
}


def Compact(value):
    return json.dumps(value, separators=(",", ":"), sort_keys=True, ensure_ascii=False)


class PersonalTestCase(MediaTestCase):
    def Personal(self, **app):
        probe, scenario = self.Connected(app=app)
        self.Edit(scenario, "personal.json", lambda _: STORES)
        return probe, scenario

    def Store(self, scenario, name):
        with open(os.path.join(scenario, "personal.json"), encoding="utf-8") as f:
            return json.load(f).get(name, [])


class ListTest(PersonalTestCase):
    def test_lists_ask_for_everything_and_hand_the_reply_on(self):
        probe, scenario = self.Personal()
        cases = [("GetSMS", "41", STORES["sms"]), ("GetCallhistroy", "46", STORES["calls"]),
                 ("GetContact", "20", STORES["contacts"]), ("GetVoiceMemo", "70", [])]
        for name, command, listed in cases:
            with self.subTest(name):
                lines = probe("call", name, '{"user":"mine"}')
                self.assertEqual(lines, [{"call": name, "list": listed, "user": "mine"}, {"call": name, "code": 0}])
                self.assertEqual(self.Sent(scenario)[-1], (command, '{"Limit":-1,"Start":0}'))
        self.assertEqual(probe("call", "GetBookmark")[0]["list"], STORES["bookmarks"])
        self.assertEqual(self.Sent(scenario)[-1], ("54", ""))

    def test_empty_replies_are_empty_lists_but_bookmarks_stay_empty_and_failures_call_nothing(self):
        probe, _ = self.Personal(replies={"41": "", "46": "", "20": "", "70": "", "54": ""})
        for name in ("GetSMS", "GetCallhistroy", "GetContact", "GetVoiceMemo"):
            self.assertEqual(probe("call", name)[0]["list"], [], name)
        self.assertEqual(probe("call", "GetBookmark")[0]["list"], "")
        for name, command in (("GetSMS", 41), ("GetBookmark", 54), ("GetContact", 20)):
            self.phone.control("fault close %d" % command)
            self.assertEqual(probe("call", name), [{"call": name, "code": 5052}], name)
        self.assertEqual(probe("call", "GetNotes"), [{"call": "GetNotes", "code": 0}])


class ChangeTest(PersonalTestCase):
    def test_changes_go_unchanged_and_their_answers_are_appended(self):
        probe, scenario = self.Personal()
        cases = [("UpdateSMS", "45", "sms"), ("UpdateCallhistroy", "47", "calls"), ("UpdateNotes", "37", "notes"),
                 ("UpdateBookmark", "62", "bookmarks")]
        for name, command, store in cases:
            with self.subTest(name):
                items = '[{"Operator":1, "Title":"new \u00e9"}]'
                line = probe.last("update", name, "earlier;", items)
                self.assertEqual(line["code"], 0)
                self.assertTrue(line["result"].startswith("earlier;["), line)
                added = json.loads(line["result"][len("earlier;"):])
                self.assertEqual(self.Sent(scenario)[-1], (command, items))
                self.assertIn(added[0], self.Store(scenario, store))

    def test_an_sms_change_and_deletion_are_seen_in_the_next_list(self):
        probe, scenario = self.Personal()
        items = json.dumps([{"Operator": 1, "Address": "+1999", "Content": "new"},
                            {"Operator": 2, "ID": "7", "Address": "+1555", "Content": "edited"}])
        line = probe.last("call", "UpdateSMS", json.dumps({"items": items}))
        new_id = line["result"][0]["ID"]
        self.assertEqual([m["Content"] for m in probe("call", "GetSMS")[0]["list"]], ["edited", "new"])
        self.assertEqual(probe.last("call", "DeleteSMS", json.dumps({"items": json.dumps([{"ID": "7"}])}))["code"], 0)
        self.assertEqual([m["ID"] for m in probe("call", "GetSMS")[0]["list"]], [new_id])

    def test_deletions_send_the_ids_in_order(self):
        probe, scenario = self.Personal()
        cases = [("DeleteSMS", "42"), ("DeleteCallhistroy", "61"), ("DeleteNotes", "64")]
        for name, command in cases:
            for items, ids in ((json.dumps([{"ID": "7"}, {"ID": "9"}, {"ID": "12"}]), '["7","9","12"]'),
                               ("not json", "[]"), ("[]", "[]")):
                self.assertEqual(probe.last("call", name, json.dumps({"items": items}))["code"], 0)
                self.assertEqual(self.Sent(scenario)[-1], (command, ids), (name, items))

    def test_five_contacts_report_five_even_when_the_command_fails(self):
        probe, scenario = self.Personal()
        contacts = json.dumps([{"Operator": 1, "Name": "C%d" % n} for n in range(5)])
        for fault, code in ((None, 0), ("fault close 33", 5052)):
            if fault:
                self.phone.control(fault)
            lines = probe("call", "UpdateContact", json.dumps({"items": contacts, "text": "$Contacts$"}))
            self.assertEqual([l["progress"] for l in lines if "progress" in l],
                             [{"first": 0.0, "kind": 5, "second": 0.0, "step": 5, "text": "$Contacts$"}])
            self.assertEqual(lines[-1]["code"], code)
        self.assertEqual(len(self.Store(scenario, "contacts")), 6)
        lines = probe("call", "UpdateContact", '{"items":"not json"}')
        self.assertEqual(lines, [{"call": "UpdateContact", "code": 0, "result": "0"}])


class GroupTest(PersonalTestCase):
    def test_groups_in_the_hosts_members(self):
        probe, scenario = self.Personal()
        self.assertEqual(probe.last("call", "GetContactGroup")["result"],
                         [{"AlbumID": "g1", "AlbumName": "Family"}, {"AlbumID": "g2", "AlbumName": "Work"}])
        request = [{"AlbumName": "Friends", "Operator": 1, "Extra": "dropped"}, {"AlbumID": "g2", "Operator": 3},
                   "not an object"]
        line = probe.last("call", "UpdateContactGroup", json.dumps({"items": json.dumps(request)}))
        self.assertEqual(self.Sent(scenario)[-1], ("52", Compact([
            {"GroupName": "Friends", "ID": None, "Operator": 1}, {"GroupName": None, "ID": "g2", "Operator": 3}])))
        added = [g for g in line["result"] if g["AlbumName"] == "Friends"]
        self.assertEqual(len(added), 1)
        self.assertEqual(sorted(added[0]), ["AlbumID", "AlbumName"])
        self.assertEqual([g["AlbumName"] for g in probe.last("call", "GetContactGroup")["result"]],
                         ["Family", "Friends"])

    def test_group_answers_that_are_no_array_stay_as_they_came_and_no_json_gives_9(self):
        probe, scenario = self.Personal(replies={"39": "not json", "52": '{"a":1}'})
        self.assertEqual(probe.last("call", "GetContactGroup"), {"call": "GetContactGroup", "code": 9, "result": ""})
        self.assertEqual(probe.last("call", "UpdateContactGroup", '{"items":"plain"}')["result"], {"a": 1})
        self.assertEqual(self.Sent(scenario)[-1], ("52", "plain"))


class MessageAndMemoTest(PersonalTestCase):
    def test_messages_and_calls_are_sent_as_given(self):
        probe, scenario = self.Personal()
        self.assertEqual(probe.last("call", "SendMsg", '{"numbers":"+1;+2","content":"a \\"b\\" &c","id":"m1"}')
                         ["code"], 0)
        self.assertEqual(probe.last("call", "Call", '{"number":"+15550001111"}')["code"], 0)
        self.assertEqual(self.Sent(scenario)[-2:], [("106", '{"Content":"a \\"b\\" &c","MsgID":"m1","Numbers":"+1;+2"}'),
                                                    ("105", '{"Number":"+15550001111"}')])

    def test_voice_memos_are_uploaded_listed_and_deleted(self):
        probe, scenario = self.Personal()
        memo = self.LocalFile("memo.m4a", b"m" * 640)
        lines = probe("call", "AddVoiceMemo", json.dumps({"items": json.dumps([
            {"ID": "Recordings/memo.m4a", "Path": memo, "Param": "memo"}])}))
        self.assertEqual(lines[-1]["code"], 0)
        self.assertTrue([l for l in lines if "progress" in l])
        stored = lines[-1]["result"]
        self.assertEqual([(m["Path"], m["Size"]) for m in stored], [("Recordings/memo.m4a", 640)])
        self.assertEqual(json.loads(self.Log(scenario, "app.log")[-1]["data"])["Type"], 8)
        listed = probe("call", "GetVoiceMemo")[0]["list"]
        self.assertEqual([m["Path"] for m in listed], ["Recordings/memo.m4a"])
        items = json.dumps([{"ID": listed[0]["ID"], "Path": listed[0]["Path"]}])
        self.assertEqual(probe.last("call", "DeleteVoiceMemo", json.dumps({"items": items}))["code"], 0)
        self.assertEqual(probe("call", "GetVoiceMemo")[0]["list"], [])
        self.assertFalse(os.path.exists(os.path.join(scenario, "fs", "Recordings", "memo.m4a")))


if __name__ == "__main__":
    unittest.main()
