"""The sample host's Android monitor on the simulated USB bus with simulated phones: attach and detach reports
with the phones' ids, connect and disconnect through the host's calls, two phones at once, a device that is no
phone, the companion app's events through the notification thread, and nothing but JSON on its output."""
import os
import time
import unittest

from androidprobe import AndroidTestCase, HostRun, WAIT_PERCENT, device_id, wait_adb_server

ATTACHED = "attached"
DETACHED = "detached"


def Calls(lines, name):
    return [line for line in lines if line.get("call") == name and "code" in line]


class HostAndroidTest(AndroidTestCase):
    def setUp(self):
        super().setUp()
        self.work = os.path.join(self.tmp, "work")
        self.env = dict(self.env, TAVRO_TEST_WAIT_PERCENT=WAIT_PERCENT)

    def Host(self, wait, *calls):
        args = ["--workdir", self.work, "--wait", str(wait)]
        for call in calls:
            args += ["--call", call]
        host = HostRun(self, self.env, *args)
        host.wait_for(lambda lines: {"code": 0, "monitor": "StartListen"} in lines)
        wait_adb_server(int(self.env["ANDROID_ADB_SERVER_PORT"]))
        return host

    def Plugged(self, location, adb_delay=0):
        scenario = self.Scenario()
        phone = self.Phone("--usb-bus", self.bus.path, "--usb-location", "%X" % location, "--adb-delay",
                           str(adb_delay), scenario=scenario)
        phone.scenario = scenario
        self.assertEqual(phone.control("plug"), "plugged")
        return phone

    def VestrelLog(self):
        with open(os.path.join(self.tmp, "log", "TavroVestrel.log"), encoding="utf-8", errors="replace") as f:
            return f.read()

    def test_a_phone_is_reported_connected_disconnected_and_reported_gone(self):
        host = self.Host(10, "ConnectToDevice", "DisConnectDevice")
        phone = self.Plugged(0x14100000)
        host.wait_for(lambda lines: Calls(lines, "DisConnectDevice"))
        self.assertEqual(phone.control("unplug"), "unplugged")
        host.wait_for(lambda lines: [line for line in lines if line.get("event") == DETACHED])
        lines = host.finish()
        report = {"id": device_id(0x14100000), "mode": 0, "platform": 1}
        self.assertEqual(host.events(ATTACHED), [dict(report, event=ATTACHED)])
        self.assertEqual(host.events(DETACHED), [dict(report, event=DETACHED)])
        self.assertEqual(Calls(lines, "ConnectToDevice"), [{"call": "ConnectToDevice", "code": 0}])
        self.assertEqual(Calls(lines, "DisConnectDevice"), [{"call": "DisConnectDevice", "code": 0}])
        self.assertEqual([entry["body"] for entry in self.Log(phone.scenario, "app.log")], ["type=100&data="])

    def AssertReportedOnceWhenAdbListsIt(self, adb_delay):
        host = self.Host(10, "ConnectToDevice")
        self.Plugged(0x14100000, adb_delay=adb_delay)
        host.wait_for(lambda lines: Calls(lines, "ConnectToDevice"))
        lines = host.finish()
        self.assertEqual(host.events(ATTACHED),
                         [{"event": ATTACHED, "id": device_id(0x14100000), "mode": 0, "platform": 1}])
        self.assertEqual(Calls(lines, "ConnectToDevice"), [{"call": "ConnectToDevice", "code": 0}])

    def test_a_phone_that_adb_lists_at_once_is_reported(self):
        self.AssertReportedOnceWhenAdbListsIt(0)

    def test_a_phone_that_adb_lists_a_second_late_is_reported(self):
        self.env["TAVRO_TEST_WAIT_PERCENT"] = "50"  # a window of 7.5 s
        self.AssertReportedOnceWhenAdbListsIt(1)

    def test_a_phone_that_adb_lists_three_seconds_late_is_reported(self):
        self.env["TAVRO_TEST_WAIT_PERCENT"] = "50"
        self.AssertReportedOnceWhenAdbListsIt(3)

    def test_a_phone_that_adb_lists_after_the_window_is_not_reported(self):
        host = self.Host(6, "ConnectToDevice")  # the window is 10 % of 15 s
        self.Plugged(0x14100000, adb_delay=3)
        host.finish()
        self.assertEqual(host.events(ATTACHED), [])

    def test_two_phones_at_once_and_a_device_that_is_no_phone(self):
        host = self.Host(10, "ConnectToDevice")
        self.bus.write("keyboard.json", {"vendor": 0x046D, "product": 0xC31C, "location": 0x1130000})
        first, second = self.Plugged(0x1110000), self.Plugged(0x1120000)
        host.wait_for(lambda lines: len(Calls(lines, "ConnectToDevice")) == 2)
        for phone in (first, second):
            phone.control("unplug")
        host.wait_for(lambda lines: len([line for line in lines if line.get("event") == DETACHED]) == 2)
        lines = host.finish()
        ids = {device_id(0x1110000), device_id(0x1120000)}
        self.assertEqual({line["id"] for line in host.events(ATTACHED)}, ids)
        self.assertEqual(len(host.events(ATTACHED)), 2)
        self.assertEqual({line["id"] for line in host.events(DETACHED)}, ids)
        self.assertEqual(Calls(lines, "ConnectToDevice"), [{"call": "ConnectToDevice", "code": 0}] * 2)
        log = self.VestrelLog()
        self.assertIn("NetCore_HttpRequest fail", log, "the keyboard's lookup is not set up")
        self.assertNotIn(device_id(0x1130000), str(lines))

    def test_the_apps_events_through_the_notification_thread(self):
        host = self.Host(8, "ConnectToDevice", "RegisterAutoNotifyEvent")
        phone = self.Plugged(0x14100000)
        host.wait_for(lambda lines: Calls(lines, "RegisterAutoNotifyEvent"))
        for event in (1, 99):
            self.assertEqual(phone.control("notify %d" % event), "notified")
        host.wait_for(lambda lines: [line for line in lines if line.get("event") == DETACHED])
        time.sleep(1)
        self.assertEqual(len(host.events(DETACHED)), 1, "the phone is still plugged: the thread's report alone")
        self.assertEqual(phone.control("notify 99"), "notified")  # nobody polls any more
        lines = host.finish()
        self.assertEqual(Calls(lines, "RegisterAutoNotifyEvent"), [{"call": "RegisterAutoNotifyEvent", "code": 0}])
        self.assertEqual(host.events(DETACHED), [{"event": DETACHED, "id": device_id(0x14100000), "mode": 0,
                                                  "platform": 1}])
        log = self.VestrelLog()
        self.assertIn('{"MsgType": 1}', log)
        self.assertIn("autoNotifyThread PhoneDisConnect", log)
        self.assertEqual(log.count("autoNotifyThread exit"), 1)
        self.assertEqual([entry["event"] for entry in self.Log(phone.scenario, "notify.log")], [1, 99])


if __name__ == "__main__":
    unittest.main()
