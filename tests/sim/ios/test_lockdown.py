"""Lockdown through ideviceinfo, idevicepair and raw requests: values, domains, pairing, sessions, services."""
import plistlib
import unittest

from iossim import PAIRED_HOST_ID
from simtest import MuxClient, SimTestCase

UDID = "00008030-001A2B3C4D5E6F70"


class LockdownTest(SimTestCase):
    def LockdownConn(self, udid=UDID):
        mux = MuxClient(self.sim.socket_path)
        device_id = self.sim.mux.Find(udid)[0]
        self.assertEqual(mux.Connect(device_id, 62078), 0)
        self.addCleanup(mux.close)
        return mux

    def test_ideviceinfo_values_and_domains(self):
        self.AddPhone(UDID, values={"DeviceName": "Alice's iPhone", "ProductVersion": "8.3"},
                      domains={"com.apple.mobile.battery": {"BatteryCurrentCapacity": 37},
                               "com.apple.mobile.data_sync": {"Notes": {"Sources": ["iCloud"]}}})
        rc, out, err = self.Run("ideviceinfo", "-u", UDID)
        self.assertEqual(rc, 0, err)
        self.assertIn("DeviceName: Alice's iPhone", out)
        self.assertIn("ProductVersion: 8.3", out)
        self.assertIn("UniqueDeviceID: " + UDID, out)
        rc, out, _ = self.Run("ideviceinfo", "-u", UDID, "-q", "com.apple.mobile.battery", "-k", "BatteryCurrentCapacity")
        self.assertEqual((rc, out.strip()), (0, "37"))
        rc, out, _ = self.Run("ideviceinfo", "-u", UDID, "-q", "com.apple.mobile.data_sync", "-x")
        self.assertEqual(rc, 0)
        self.assertEqual(plistlib.loads(out.encode()), {"Notes": {"Sources": ["iCloud"]}})
        # A missing key gives no value.
        rc, out, _ = self.Run("ideviceinfo", "-u", UDID, "-k", "NoSuchKey")
        self.assertEqual(out.strip(), "")

    def test_values_before_a_session_are_limited(self):
        self.AddPhone(UDID, values={"PhoneNumber": "+1 555 0100"})
        rc, out, _ = self.Run("ideviceinfo", "-s", "-u", UDID)
        self.assertEqual(rc, 0)
        self.assertIn("ProductType: iPhone8,1", out)
        self.assertNotIn("PhoneNumber", out)
        rc, out, _ = self.Run("ideviceinfo", "-u", UDID, "-k", "PhoneNumber")
        self.assertEqual(out.strip(), "+1 555 0100")

    def test_pair_validate_unpair(self):
        phone = self.AddPhone(UDID)
        rc, out, _ = self.Run("idevicepair", "-u", UDID, "pair")
        self.assertEqual(rc, 0)
        self.assertIn("SUCCESS: Paired with device " + UDID, out)
        record = plistlib.loads(self.sim.mux.ReadPairRecord(UDID))
        self.assertEqual(record["SystemBUID"], self.sim.mux.buid)
        self.assertIn(record["HostID"], phone.paired_hosts)
        self.assertTrue(record["EscrowBag"])
        rc, out, _ = self.Run("idevicepair", "-u", UDID, "validate")
        self.assertIn("SUCCESS: Validated pairing with device " + UDID, out)
        rc, out, _ = self.Run("idevicepair", "-u", UDID, "unpair")
        self.assertIn("SUCCESS: Unpaired with device " + UDID, out)
        self.assertEqual(phone.paired_hosts, set())
        self.assertIsNone(self.sim.mux.ReadPairRecord(UDID))
        rc, out, _ = self.Run("idevicepair", "systembuid")
        self.assertEqual(out.strip(), self.sim.mux.buid)

    def test_refused_pairing_is_reported(self):
        cases = [("UserDeniedPairing", "denied the trust dialog"), ("PasswordProtected", "passcode is set"),
                 ("PairingDialogResponsePending", "accept the trust dialog")]
        for i, (error, text) in enumerate(cases):
            with self.subTest(error=error):
                udid = "00008030-00000000000000%02d" % i
                self.AddPhone(udid, flags={"RefusePairing": error})
                rc, out, err = self.Run("idevicepair", "-u", udid, "pair")
                self.assertNotEqual(rc, 0)
                self.assertIn(text, out + err)
                self.assertIsNone(self.sim.mux.ReadPairRecord(udid))
                rc, out, err = self.Run("ideviceinfo", "-u", udid)
                self.assertNotEqual(rc, 0)

    def test_pre_paired_phone(self):
        phone = self.AddPhone(UDID, flags={"Paired": True})
        record = plistlib.loads(self.sim.mux.ReadPairRecord(UDID))
        self.assertEqual(record["HostID"], PAIRED_HOST_ID)
        rc, out, _ = self.Run("ideviceinfo", "-u", UDID, "-k", "DeviceName")
        self.assertEqual(out.strip(), "Sim iPhone")
        self.assertEqual(phone.paired_hosts, {PAIRED_HOST_ID})
        self.assertTrue(record["EscrowBag"])
        self.AddPhone("00008030-00000000000000EB", flags={"Paired": True, "EscrowBag": False})
        self.assertNotIn("EscrowBag", plistlib.loads(self.sim.mux.ReadPairRecord("00008030-00000000000000EB")))

    def test_handshake_across_versions(self):
        # Before iOS 7 the client validates the pairing before the session.
        for i, (version, paired) in enumerate([("5.1.1", False), ("5.1.1", True), ("7.1", False), ("9.3.10", True)]):
            with self.subTest(version=version, paired=paired):
                udid = "00008030-00000000000001%02d" % i
                self.AddPhone(udid, values={"ProductVersion": version}, flags={"Paired": paired})
                rc, out, err = self.Run("ideviceinfo", "-u", udid, "-k", "ProductVersion")
                self.assertEqual((rc, out.strip()), (0, version), err)

    def test_set_value_device_name(self):
        phone = self.AddPhone(UDID)
        rc, out, err = self.Run("idevicename", "-u", UDID, "Bob")
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(phone.values["DeviceName"], "Bob")
        rc, out, _ = self.Run("idevicename", "-u", UDID)
        self.assertEqual(out.strip(), "Bob")
        refusing = self.AddPhone("00008030-00000000000000FF", flags={"RefuseSetValue": True})
        rc, _, _ = self.Run("idevicename", "-u", refusing.udid, "Eve")
        self.assertNotEqual(rc, 0)
        self.assertEqual(refusing.values["DeviceName"], "Sim iPhone")

    def test_raw_requests_and_errors(self):
        phone = self.AddPhone(UDID, flags={"Paired": True, "AFC2": False,
                                           "DisabledServices": ["com.apple.mobile.notification_proxy"]},
                      domains={"com.apple.disk_usage": {"MobileApplicationUsage": 12345}})
        ld = self.LockdownConn()
        self.assertEqual(ld.Lockdown({"Request": "QueryType"}),
                         {"Request": "QueryType", "Type": "com.apple.mobile.lockdown"})
        # Without a session.
        self.assertEqual(ld.Lockdown({"Request": "StartService", "Service": "com.apple.afc"})["Error"], "SessionInactive")
        self.assertEqual(ld.Lockdown({"Request": "GetValue", "Domain": "com.apple.disk_usage"})["Error"], "MissingValue")
        self.assertEqual(ld.Lockdown({"Request": "SetValue", "Key": "DeviceName", "Value": "x"})["Error"], "SessionInactive")
        self.assertEqual(ld.Lockdown({"Request": "StartSession", "HostID": "NOT-PAIRED"})["Error"], "InvalidHostID")
        self.assertEqual(ld.Lockdown({"Request": "ValidatePair", "PairRecord": {"HostID": "NOT-PAIRED"}})["Error"],
                         "InvalidHostID")
        self.assertEqual(ld.Lockdown({"Request": "Pair"})["Error"], "InvalidPairRecord")
        self.assertEqual(ld.Lockdown({"Request": "StopSession", "SessionID": "x"})["Error"], "SessionInactive")
        # With a session.
        reply = ld.Lockdown({"Request": "StartSession", "HostID": PAIRED_HOST_ID, "SystemBUID": self.sim.mux.buid})
        self.assertIs(reply["EnableSessionSSL"], True)
        session = reply["SessionID"]
        self.assertEqual(ld.Lockdown({"Request": "StartSession", "HostID": PAIRED_HOST_ID})["Error"], "SessionActive")
        reply = ld.Lockdown({"Request": "GetValue", "Domain": "com.apple.disk_usage", "Key": "MobileApplicationUsage"})
        self.assertEqual((reply["Domain"], reply["Key"], reply["Value"]),
                         ("com.apple.disk_usage", "MobileApplicationUsage", 12345))
        self.assertEqual(ld.Lockdown({"Request": "GetValue", "Key": "Nope"})["Error"], "MissingValue")
        self.assertEqual(ld.Lockdown({"Request": "GetValue", "Domain": "com.apple.none"})["Error"], "MissingValue")
        self.assertNotIn("Error", ld.Lockdown({"Request": "SetValue", "Domain": "com.apple.x", "Value": {"A": 1, "B": 2}}))
        self.assertEqual(ld.Lockdown({"Request": "GetValue", "Domain": "com.apple.x"})["Value"], {"A": 1, "B": 2})
        reply = ld.Lockdown({"Request": "StartService", "Service": "com.apple.afc"})
        self.assertEqual((reply["Service"], reply["EnableServiceSSL"]), ("com.apple.afc", False))
        self.assertIsInstance(reply["Port"], int)
        self.assertEqual(phone.started_services, ["com.apple.afc"])
        for name in ("com.apple.afc2", "com.apple.nothing", "com.apple.mobile.notification_proxy"):
            self.assertEqual(ld.Lockdown({"Request": "StartService", "Service": name})["Error"], "InvalidService")
        self.assertEqual(ld.Lockdown({"Request": "StartService"})["Error"], "MissingService")
        self.assertEqual(ld.Lockdown({"Request": "Frobnicate"}), {"Request": "Frobnicate", "Error": "InvalidRequest"})
        self.assertEqual(ld.Lockdown(["not", "a", "dict"]), {"Error": "InvalidRequest"})
        self.assertEqual(ld.Lockdown({"Request": "StopSession", "SessionID": "other"})["Error"], "InvalidSessionID")
        self.assertEqual(ld.Lockdown({"Request": "StopSession", "SessionID": session}), {"Request": "StopSession"})
        self.assertEqual(ld.Lockdown({"Request": "Goodbye"})["Result"], "Success")


if __name__ == "__main__":
    unittest.main()
