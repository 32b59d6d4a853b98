"""The companion app's command channel: the request body, the reconnect after a transport failure and what is
sent again, time-outs, a disconnected object, HTTP error statuses and two threads failing at once."""
import json
import unittest

from androidprobe import FRAME_107, FRAME_44, AndroidTestCase

BASIC_INFO = {"DeviceName": "Sim", "SerialNum": "ZSIM0001"}


class ChannelTestCase(AndroidTestCase):
    def Sent(self, scenario):
        return [(entry["type"], entry["data"]) for entry in self.Log(scenario, "app.log")]

    def UsbConnected(self):
        probe = self.DeviceProbe()
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda a: dict(a, replies={"40": BASIC_INFO}))
        phone = self.PluggedPhone(probe, scenario)
        probe("usb", phone.serial)
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        return probe, scenario

    def WifiConnected(self, address):
        probe = self.DeviceProbe()
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda a: dict(a, replies={"40": BASIC_INFO}))
        phone = self.Phone("--wifi", address, scenario=scenario)
        probe("wifi", address)
        self.assertEqual(probe.last("call", "ConnectToDevice")["code"], 0)
        return probe, phone, scenario


class RequestTest(ChannelTestCase):
    def test_data_is_percent_encoded_byte_by_byte(self):
        probe, scenario = self.UsbConnected()
        text = 'a b"{}/.\u00e9\u4e2d%&='
        self.assertEqual(probe.last("post", 40, -1), {"code": 0, "reply": json.dumps(BASIC_INFO, separators=(",", ":"),
                                                                                     sort_keys=True)})
        self.assertEqual(probe.last("post", 41, -1, text)["code"], 0)
        bodies = [entry["body"] for entry in self.Log(scenario, "app.log")]
        self.assertEqual(bodies, ["type=40&data=", "type=41&data=a%20b%22%7B%7D/.%C3%A9%E4%B8%AD%25%26%3D"])
        self.assertEqual(self.Sent(scenario)[1], ("41", text))


class ReconnectTest(ChannelTestCase):
    def test_removed_forwards_reconnect_once_and_only_the_repeat_answers(self):
        probe, scenario = self.UsbConnected()
        port = probe.last("state")["CommandPort"]
        probe("adb", "forward --remove-all")
        reply = probe.last("post", 40, -1)
        self.assertEqual(reply, {"code": 0, "reply": json.dumps(BASIC_INFO, separators=(",", ":"), sort_keys=True)})
        self.assertEqual(self.Sent(scenario), [("40", "")])  # the first one never reached the app
        self.assertEqual(probe.last("state")["CommandPort"], port)

    def test_two_threads_failing_at_once_both_succeed(self):
        probe, scenario = self.UsbConnected()
        probe("adb", "forward --remove-all")
        self.assertEqual(probe.last("posts", 2, 40)["codes"], [0, 0])
        self.assertEqual(self.Sent(scenario), [("40", ""), ("40", "")])

    def test_a_disconnected_object_does_not_reconnect(self):
        probe, scenario = self.UsbConnected()
        self.assertEqual(probe.last("call", "DisConnectDevice")["code"], 0)
        probe("adb", "forward --remove-all")
        self.assertEqual(probe.last("post", 40, -1), {"code": 5007, "reply": ""})
        self.assertEqual(self.Sent(scenario), [("100", "")])

    def test_closed_after_reading_repeats_only_a_read_only_command(self):
        probe, phone, scenario = self.WifiConnected("127.0.4.1")
        self.assertEqual(phone.control("fault close 106"), "fault armed")
        self.assertEqual(probe.last("post", 106, -1, '{"Content":"hi"}')["code"], 5056)
        self.assertEqual(phone.control("fault close 40"), "fault armed")
        self.assertEqual(probe.last("post", 40, -1)["code"], 0)
        self.assertEqual(self.Sent(scenario), [("106", '{"Content":"hi"}'), ("40", ""), ("40", "")])
        self.assertEqual(self.Frames(scenario), [(22281, FRAME_107), (22283, FRAME_44)] * 3)  # two reconnects

    def test_a_repeat_drops_what_the_broken_answer_brought(self):
        probe, phone, scenario = self.WifiConnected("127.0.4.4")
        phone.control("fault cut 40")
        self.assertEqual(probe.last("post", 40, -1),
                         {"code": 0, "reply": json.dumps(BASIC_INFO, separators=(",", ":"), sort_keys=True)})
        self.assertEqual(len(self.Sent(scenario)), 2)


class AnswerTest(ChannelTestCase):
    def test_a_time_out_returns_5028_without_a_reconnect(self):
        probe, phone, scenario = self.WifiConnected("127.0.4.2")
        phone.control("fault hang 40")
        self.assertEqual(probe.last("post", 40, 1)["code"], 5028)
        self.assertEqual(self.Frames(scenario), [(22281, FRAME_107), (22283, FRAME_44)])

    def test_an_error_status_with_a_body_is_a_completed_exchange(self):
        probe, phone, scenario = self.WifiConnected("127.0.4.3")
        phone.control("fault status 404 40")
        self.assertEqual(probe.last("post", 40, -1),
                         {"code": 0, "reply": json.dumps(BASIC_INFO, separators=(",", ":"), sort_keys=True)})


if __name__ == "__main__":
    unittest.main()
