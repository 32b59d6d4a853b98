"""The USB watcher on a simulated USB bus: the import, arrivals, removals, failing devices and bad files."""
import hashlib
import unittest

from androidprobe import AndroidTestCase


def Device(location, vendor=0x18D1, product=0x4EE7, **texts):
    record = {"vendor": vendor, "product": product, "location": location, "address": 3}
    record.update(texts)
    return record


def DeviceId(instance_id):
    data = instance_id.encode()
    return hashlib.md5(data + bytes(len(data))).hexdigest().upper()


class UsbWatcherTest(AndroidTestCase):
    def Listed(self, probe):
        return probe("list")["list"]

    def test_devices_present_call_back_on_the_initialising_thread_before_any_watcher_callback(self):
        self.bus.write("a.json", Device(0x14100000, serial="S1", name="Phone", vendorName="Maker"))
        self.bus.write("b.json", Device(0x01142000, vendor=0x0BB4, product=0x0C02))
        self.bus.write("c.json", Device(0x1, vendor=0xFFFF, product=0x1))
        probe = self.UsbProbe()
        self.assertEqual(probe("init"), {"init": True})
        self.assertEqual(probe("callbacks")["callbacks"],
                         [{"thread": "init", "listed": n} for n in (1, 2, 3)])
        listed = self.Listed(probe)
        self.assertEqual([(d["VendorID"], d["ProductID"], d["InstanceID"]) for d in listed],
                         [("18D1", "4EE7", "14100000"), ("BB4", "C02", "1142000"), ("FFFF", "1", "1")])
        self.assertEqual(listed[0]["id"], "4B90D45A68B4AB675AB4768ABDFD2F84")
        self.assertEqual([d["id"] for d in listed], [DeviceId(d["InstanceID"]) for d in listed])
        self.assertEqual((listed[0]["Name"], listed[0]["SerialNumber"], listed[0]["AdbSerial"]), ("Phone", "S1", ""))

        self.bus.write("d.json", Device(0x2))
        self.assertEqual(probe("wait", 4), {"callbacks": 4})
        self.assertEqual(probe("callbacks")["callbacks"][3], {"thread": "watcher", "listed": 4})
        self.assertEqual(probe("init"), {"init": True})  # once per process: nothing imported again
        self.assertEqual(len(self.Listed(probe)), 4)
        self.assertEqual(probe.close(), 0)

    def test_plugged_phone_is_listed_under_its_adb_serial_and_unplugging_removes_it(self):
        probe = self.UsbProbe()
        probe("init")
        phone = self.Phone("--usb-bus", self.bus.path)
        self.assertEqual(phone.control("plug"), "plugged")
        self.assertEqual(probe("wait", 1), {"callbacks": 1})
        [listed] = self.Listed(probe)
        self.assertEqual(listed["SerialNumber"], phone.serial)
        self.assertEqual((listed["InstanceID"], listed["id"]), ("14100000", "4B90D45A68B4AB675AB4768ABDFD2F84"))
        self.assertEqual(phone.control("unplug"), "unplugged")
        self.assertEqual(probe("wait", 2), {"callbacks": 2})
        self.assertEqual(self.Listed(probe), [])

        other = self.Phone("--usb-bus", self.bus.path, "--usb-location", "1142000")
        other.control("plug")
        self.assertEqual(probe("wait", 3), {"callbacks": 3})
        self.assertEqual([d["InstanceID"] for d in self.Listed(probe)], ["1142000"])

    def test_removal_takes_the_record_of_that_device_and_a_key_written_again_adds_nothing(self):
        self.bus.write("first.json", Device(0x11))
        self.bus.write("second.json", Device(0x22))
        probe = self.UsbProbe()
        probe("init")
        self.bus.remove("second.json")
        self.assertEqual(probe("wait", 3), {"callbacks": 3})
        self.assertEqual([d["InstanceID"] for d in self.Listed(probe)], ["11"])

        self.bus.write("first.json", Device(0x33))  # the same key again
        self.bus.write("third.json", Device(0x44))
        self.assertEqual(probe("wait", 4), {"callbacks": 4})
        self.assertEqual([d["InstanceID"] for d in self.Listed(probe)], ["11", "44"])
        self.bus.remove("first.json")
        self.assertEqual(probe("wait", 5), {"callbacks": 5})
        self.assertEqual([d["InstanceID"] for d in self.Listed(probe)], ["44"])

    def test_a_failing_device_call_skips_the_device_and_names_the_call(self):
        skipping = ["IOCreatePlugInInterfaceForService", "QueryInterface", "GetLocationID", "GetDeviceAddress",
                    "GetDeviceVendor", "GetDeviceProduct"]
        for n, call in enumerate(skipping):
            self.bus.write("fail%d.json" % n, Device(0x100 + n, fail=call))
        self.bus.write("n1-name.json", Device(0x200, name="Nameless", fail="IORegistryEntryGetName"))
        self.bus.write("n2-interest.json", Device(0x201, fail="IOServiceAddInterestNotification"))
        probe = self.UsbProbe()
        probe("init")
        listed = self.Listed(probe)
        self.assertEqual([(d["InstanceID"], d["Name"]) for d in listed], [("200", ""), ("201", "")])
        self.assertEqual(len(probe("callbacks")["callbacks"]), 2)

        self.bus.remove("n2-interest.json")  # its removal is not seen
        self.bus.write("z.json", Device(0x300))
        self.assertEqual(probe("wait", 3), {"callbacks": 3})
        self.assertEqual([d["InstanceID"] for d in self.Listed(probe)], ["200", "201", "300"])
        probe.close()
        for call in skipping[:1] + skipping[2:] + ["IOServiceAddInterestNotification"]:
            self.assertIn("%s returned 0xe00002ed." % call, probe.errors)
        self.assertIn("QueryInterface returned -2147483644.", probe.errors)

    def test_malformed_and_oversized_files_are_skipped_and_a_non_ascii_name_is_empty(self):
        bad = {
            "broken.json": "{\"vendor\": ",
            "array.json": "[1, 2]",
            "big.json": "{\"name\": \"%s\"}" % ("x" * (64 * 1024)),
            "range.json": "{\"vendor\": 65536}",
            "negative.json": "{\"location\": -1}",
            "kind.json": "{\"serial\": 7}",
        }
        for name, text in bad.items():
            self.bus.write(name, text=text)
        self.bus.write("utf8.json", Device(0x5, name="T\u00e9l\u00e9phone", serial="S\u00e9rie"))
        self.bus.write("ignored.txt", text="not a device file")
        probe = self.UsbProbe()
        probe("init")
        listed = self.Listed(probe)
        self.assertEqual([(d["InstanceID"], d["Name"], d["SerialNumber"]) for d in listed],
                         [("5", "", "S\u00e9rie")])
        self.bus.write("late.json", text="{")
        self.bus.write("after.json", Device(0x6))
        self.assertEqual(probe("wait", 2), {"callbacks": 2})
        self.assertEqual(probe.close(), 0)
        self.assertEqual(probe.errors.count("IOCreatePlugInInterfaceForService returned 0xe00002e3."), len(bad) + 1)


if __name__ == "__main__":
    unittest.main()
