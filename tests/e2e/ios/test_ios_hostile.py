"""A phone that stops answering: the connection and the information requests end in bounded time, and what the
phone never gave is reported as a failure, not as an empty success."""
import time
import unittest

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33F0AA"
EXCHANGE_S = 10   # the lockdown exchange deadline
SLACK_S = 4


def silent(request=None, skip=0, count=None):
    rule = {"Where": "lockdown", "Mode": "silent", "Skip": skip}
    if request:
        rule["Request"] = request
    if count is not None:
        rule["Count"] = count
    return rule


class HostileTest(DeviceTestCase):
    def Timed(self, probe, *words):
        start = time.monotonic()
        answer = probe(*words)
        return answer, time.monotonic() - start

    def test_phone_that_never_answers_fails_connect_within_one_deadline(self):
        self.AddPhone(UDID, flags={"Paired": True, "Hostile": [silent()]})
        probe = self.Probe(UDID)
        answer, took = self.Timed(probe, "connect")
        self.assertEqual(answer, {"connect": 2000})
        self.assertLess(took, EXCHANGE_S + SLACK_S)
        # Nothing was read: the name and the information are failures.
        self.assertEqual(probe("name"), {"rc": 3002, "name": ""})
        self.assertEqual(probe("info")["rc"], 3002)
        self.assertEqual(probe("infojson", 0)["rc"], 3002)

    def test_connect_that_reads_no_identity_value_fails(self):
        # The name read runs out and the other reads fail at once: the phone gave no identity value.
        phone = self.AddPhone(UDID, flags={"Paired": True, "Hostile": [silent("GetValue", count=1)]})
        probe = self.Probe(UDID)
        answer, took = self.Timed(probe, "connect")
        self.assertEqual(answer, {"connect": 3002})
        self.assertLess(took, EXCHANGE_S + SLACK_S)  # one deadline; the other reads fail at once
        self.assertEqual(probe("name")["rc"], 3002)
        self.assertEqual(len(phone.Requests("hostile")), 1)

    def test_connect_to_a_phone_whose_every_identity_value_is_malformed_fails(self):
        rows = [  # values the phone answers, connect's code
            ({"DeviceName": 7, "ProductVersion": 17.1, "ProductType": ["iPhone"], "SerialNumber": {"S": 1}}, 3002),
            ({"DeviceName": 7, "ProductVersion": 17.1, "ProductType": ["iPhone"], "SerialNumber": "F2LX"}, 0),
        ]
        for i, (values, code) in enumerate(rows):
            with self.subTest(values["SerialNumber"]):
                udid = UDID[:-2] + "%02d" % (0xB0 + i)
                self.AddPhone(udid, values=values, flags={"Paired": True})
                probe = self.Probe(udid)
                self.assertEqual(probe("connect"), {"connect": code})
                self.assertEqual(probe("name")["rc"], 3002)
                probe.close()

    def test_information_request_after_the_phone_went_quiet_is_bounded(self):
        # The five identity reads of the connection are answered; every later value read is not.
        self.AddPhone(UDID, values={"DeviceName": "Quiet"},
                      flags={"Paired": True, "Hostile": [silent("GetValue", skip=5)]})
        probe = self.Probe(UDID)
        self.assertEqual(probe("connect"), {"connect": 0})
        info, took = self.Timed(probe, "info")
        self.assertEqual((info["rc"], info["DeviceName"]), (0, "Quiet"))
        self.assertLess(took, EXCHANGE_S + SLACK_S)
        self.assertEqual(probe("name"), {"rc": 0, "name": "Quiet"})


if __name__ == "__main__":
    unittest.main()
