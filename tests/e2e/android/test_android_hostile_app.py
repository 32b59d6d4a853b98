"""A hostile companion app: commands end at the deadline (3 s here, the tests' wait percentage being 10) and fail
past the reply cap, downloads end at the announced size, answers handed on as JSON must be JSON, every failure
gives its own code, no redirect leads to another peer, the notification poll keeps its least interval, and a
restore sends no file a link in the backup points at."""
import json
import os
import shutil
import time
import unittest

from test_android_apps import AppsTestCase, TestPackage
from test_android_files import FileSystem

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "fixtures", "backup")
DEPTH_LIMIT = 1000  # the libraries' JSON nesting bound


def Nested(levels):
    return "[" * levels + "]" * levels


class DeadlineAndCapTest(AppsTestCase):
    def test_a_silent_dripping_or_endless_answer_ends_the_exchange(self):
        probe, scenario = self.Connected(wifi="127.0.6.1")
        cases = [("hang", 5028), ("drip", 5028), ("endless", 5063)]
        for fault, code in cases:
            with self.subTest(fault=fault):
                self.assertEqual(self.phone.control("fault %s 40" % fault), "fault armed")
                self.assertEqual(probe.last("post", 40, -1), {"code": code, "reply": ""})
        self.phone.control("fault drip 20")
        self.assertEqual(probe.last("call", "GetContact")["code"], 5028)
        self.phone.control("fault hang 22")
        self.assertEqual(FileSystem(probe, "GetFileList", dir="/sdcard")["code"], 5028)
        self.phone.control("fault hang 100")
        self.assertEqual(probe.last("call", "DisConnectDevice")["code"], 5028)

    def test_a_download_ends_at_the_announced_size(self):
        probe, scenario = self.Connected()
        phone = os.path.join(scenario, "fs", "sdcard", "Download", "k.bin")
        with open(phone, "wb") as f:
            f.write(os.urandom(1000))
        target = os.path.join(self.tmp, "k.bin")
        items = json.dumps([{"Path": "/sdcard/Download/k.bin", "ID": target}])
        for fault, code in (("short", 5018), ("endless", 5063)):
            with self.subTest(fault=fault):
                self.phone.control("fault %s 27" % fault)
                self.assertEqual(FileSystem(probe, "CopyFileToLocal", items=items)["code"], code)
                self.assertFalse(os.path.exists(target))
        self.assertEqual(FileSystem(probe, "CopyFileToLocal", items=items)["code"], 0)
        self.assertEqual(os.path.getsize(target), 1000)


class RedirectTest(AppsTestCase):
    def test_a_redirect_to_another_port_is_not_followed(self):
        probe, scenario = self.Connected()
        elsewhere = "http://127.0.0.1:%s/" % self.env["ANDROID_ADB_SERVER_PORT"]  # the adb server listens there
        self.phone.control("fault redirect %s 40" % elsewhere)
        self.assertEqual(probe.last("post", 40, -1), {"code": 5047, "reply": ""})
        target = os.path.join(self.tmp, "hello")
        self.phone.control("fault redirect %s 27" % elsewhere)
        items = json.dumps([{"Path": "/sdcard/Download/hello.txt", "ID": target}])
        self.assertEqual(FileSystem(probe, "CopyFileToLocal", items=items)["code"], 5047)
        self.assertFalse(os.path.exists(target))


class NotifyPollTest(AppsTestCase):
    def test_an_app_that_answers_the_poll_at_once_is_polled_at_the_least_interval(self):
        probe, scenario = self.Connected(app={"notifyAtOnce": True})
        self.assertEqual(probe.last("call", "RegisterAutoNotifyEvent")["code"], 0)
        time.sleep(2)
        self.assertEqual(probe.last("call", "DisConnectDevice")["code"], 0)
        times = [entry["at"] for entry in self.Log(scenario, "notify.log")]
        self.assertGreater(len(times), 2)
        self.assertGreaterEqual(min(b - a for a, b in zip(times, times[1:])), 0.15)


class CodeTest(AppsTestCase):
    def test_root_folder_and_name_give_the_channels_code(self):
        probe, scenario = self.Connected(app={"replies": {"21": '{"Path":"/storage/emulated/0"}'}})
        self.phone.control("fault cut 21")
        self.assertEqual(probe.last("call", "GetRootDirectory")["code"], 5018)
        self.phone.control("fault close 40")
        self.assertEqual(probe.last("call", "GetDeviceName")["code"], 5052)

    def test_answers_handed_on_that_are_no_json_give_9(self):
        replies = {"21": "no json", "39": "no json", "69": "{", "22": "x", "20": Nested(DEPTH_LIMIT + 1)}
        probe, scenario = self.Connected(app={"replies": replies})
        calls = [("GetRootDirectory", "{}"), ("GetContactGroup", "{}"), ("GetMusicAlbum", "{}"),
                 ("GetContact", "{}"), ("FileSystem.GetFileList", json.dumps({"dir": "/sdcard"}))]
        for name, args in calls:
            with self.subTest(call=name):
                line = probe.last("call", name, args)
                self.assertEqual(line["code"], 9)
                self.assertNotIn("list", line)

    def test_a_local_file_that_cannot_be_made_gives_10(self):
        probe, _ = self.Connected()
        items = [{"Path": "/sdcard/Download/hello.txt", "ID": os.path.join(self.tmp, "no", "such", "hello")}]
        self.assertEqual(FileSystem(probe, "CopyFileToLocal", items=json.dumps(items))["code"], 10)


class HostDepthTest(AppsTestCase):
    def test_the_host_survives_an_answer_nested_past_the_bound(self):
        scenario = self.Scenario()
        self.Edit(scenario, "app.json", lambda a: dict(a, replies={"21": Nested(DEPTH_LIMIT + 1)}))
        host = self.HostOnPhone(scenario, ["ConnectToDevice", "GetRootDirectory"])
        lines = host.wait_for(lambda lines: any(l.get("call") == "GetRootDirectory" and "code" in l for l in lines))
        line = [l for l in lines if l.get("call") == "GetRootDirectory" and "code" in l][0]
        self.assertEqual(line["code"], 9)


class RestoreTest(AppsTestCase):
    def test_a_package_that_is_a_link_is_not_sent(self):
        probe, scenario = self.Connected()
        secret = os.path.join(self.tmp, "secret")
        with open(secret, "wb") as f:
            f.write(b"not for the phone")
        folder = os.path.join(self.tmp, "backup")
        shutil.copytree(FIXTURE, folder)
        os.makedirs(os.path.join(folder, "APKs"))
        os.symlink(secret, os.path.join(folder, "APKs", "com.acme.mail.apk"))
        big = TestPackage("com.acme.big")
        with open(os.path.join(folder, "APKs", "com.acme.big.apk"), "wb") as f:
            f.write(big)
        before = len(self.Log(scenario, "app.log"))
        line = probe.last("call", "Restore", json.dumps({"folder": folder}))
        self.assertEqual(line["code"], 9)
        uploads = [e for e in self.Log(scenario, "app.log")[before:] if e.get("method") == "POST"]
        self.assertEqual([e["size"] for e in uploads], [len(big)])


if __name__ == "__main__":
    unittest.main()
