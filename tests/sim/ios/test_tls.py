"""TLS sessions and services, and pairing checked as a phone checks it: libimobiledevice's tools and raw clients."""
import socket
import ssl
import time
import unittest
import warnings

from iossim import PAIRED_HOST_ID, tls
from iossim.scenario import fixture
from iossim.wire import recv_plist_frame
from simtest import MuxClient, SimTestCase

UDID = "00008030-001A2B3C4D5E7A15"
CURRENT = {"ProductVersion": "14.2", "BuildVersion": "18B92"}
APPS = {"com.example.notes": {"Documents/": None}}


class TlsToolsTest(SimTestCase):
    """libimobiledevice's tools against phones that run sessions and services over TLS."""

    def TlsLog(self, phone):
        return phone.Requests("tls")

    def test_pairing_then_tools_over_tls(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags={"TLS": True, "DeveloperImageMounted": True}, apps=APPS)
        rc, out, err = self.Run("idevicepair", "-u", UDID, "pair")
        self.assertEqual(rc, 0, out + err)
        rc, out, err = self.Run("idevicepair", "-u", UDID, "validate")
        self.assertIn("SUCCESS: Validated pairing", out, err)
        rc, out, err = self.Run("ideviceinfo", "-u", UDID, "-k", "ProductVersion")
        self.assertEqual((rc, out.strip()), (0, "14.2"), err)
        rc, out, err = self.Run("idevicename", "-u", UDID, "Renamed")
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(phone.values["DeviceName"], "Renamed")
        shot = self.tmp + "/shot.png"
        rc, out, err = self.Run("idevicescreenshot", "-u", UDID, shot)
        self.assertEqual(rc, 0, out + err)
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        rc, out, err = self.Run("ideviceinstaller", "-u", UDID, "-l")
        self.assertEqual(rc, 0, out + err)
        self.assertIn("com.example.notes", out)
        rc, out, err = self.Run("ideviceimagemounter", "-u", UDID, "-l")
        self.assertEqual(rc, 0, out + err)
        rc, out, err = self.Run("idevicediagnostics", "-u", UDID, "ioregentry", "AppleSmartBattery")
        self.assertEqual(rc, 0, out + err)
        log = self.TlsLog(phone)
        self.assertFalse([entry for entry in log if "Failed" in entry], log)
        self.assertEqual({entry["Version"] for entry in log}, {"TLSv1.2"})
        where = {entry["Where"] for entry in log}
        self.assertTrue({"lockdown", "com.apple.mobile.installation_proxy",
                         "com.apple.mobile.diagnostics_relay"} <= where, where)

    def test_old_phones_take_tls_1_0(self):
        # libimobiledevice offers only TLS 1.0 to a phone before iOS 10; those phones took it.
        phone = self.AddPhone(UDID, flags={"TLS": True, "Paired": True})
        rc, out, err = self.Run("ideviceinfo", "-u", UDID, "-k", "DeviceName")
        self.assertEqual((rc, out.strip()), (0, "Sim iPhone"), err)
        self.assertEqual({entry.get("Version") for entry in self.TlsLog(phone)}, {"TLSv1"})

    def test_plain_flag_keeps_plain_text(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags={"TLS": False, "Paired": True})
        rc, out, err = self.Run("idevicediagnostics", "-u", UDID, "ioregentry", "AppleSmartBattery")
        self.assertEqual(rc, 0, out + err)
        self.assertEqual(self.TlsLog(phone), [])


class TlsRawTest(SimTestCase):
    """The phone's side of TLS with a raw client: switching, certificates it refuses, handshakes it spoils."""

    def Lockdown(self, udid=UDID):
        mux = MuxClient(self.sim.socket_path)
        self.addCleanup(mux.close)
        self.assertEqual(mux.Connect(self.sim.mux.Find(udid)[0], 62078), 0)
        return mux

    def StartSession(self, mux):
        mux.SendFrame({"Request": "StartSession", "HostID": PAIRED_HOST_ID, "SystemBUID": self.sim.mux.buid})
        reply = recv_plist_frame(mux.sock)
        self.assertIs(reply["EnableSessionSSL"], True)
        return reply

    def test_session_switches_to_tls_and_back(self):
        self.AddPhone(UDID, values=CURRENT, flags={"TLS": True, "Paired": True})
        mux = self.Lockdown()
        reply = mux.Lockdown({"Request": "StartSession", "HostID": PAIRED_HOST_ID, "SystemBUID": self.sim.mux.buid})
        self.assertIs(reply["EnableSessionSSL"], True)
        session = reply["SessionID"]
        self.assertEqual(mux.sock.tls.version(), "TLSv1.2")
        self.assertEqual(mux.Lockdown({"Request": "GetValue", "Key": "DeviceName"})["Value"], "Sim iPhone")
        reply = mux.Lockdown({"Request": "StartService", "Service": "com.apple.afc"})
        self.assertIs(reply["EnableServiceSSL"], False)
        reply = mux.Lockdown({"Request": "StartService", "Service": "com.apple.mobile.diagnostics_relay"})
        self.assertIs(reply["EnableServiceSSL"], True)
        self.assertEqual(mux.Lockdown({"Request": "StopSession", "SessionID": session}), {"Request": "StopSession"})
        self.assertIsNone(mux.sock.tls)
        # Plain text again (the computer's close_notify is read first), and a second session runs TLS again.
        self.assertEqual(mux.Lockdown({"Request": "QueryType"})["Type"], "com.apple.mobile.lockdown")
        mux.Lockdown({"Request": "StartSession", "HostID": PAIRED_HOST_ID})
        self.assertIsNotNone(mux.sock.tls)
        self.assertEqual(mux.Lockdown({"Request": "GetValue", "Key": "DeviceName"})["Value"], "Sim iPhone")

    def test_service_over_tls_and_the_plain_flag(self):
        self.AddPhone(UDID, values=CURRENT, flags={"TLS": True, "Paired": True})
        service = self.Service(UDID, "com.apple.mobile.diagnostics_relay")
        self.assertEqual(service.sock.tls.version(), "TLSv1.2")
        self.assertEqual(service.Lockdown({"Request": "Goodbye"}), {"Status": "Success"})
        plain = "00008030-00000000000000A0"
        self.AddPhone(plain, values=CURRENT, flags={"TLS": False, "Paired": True})
        service = self.Service(plain, "com.apple.mobile.diagnostics_relay")
        self.assertIsNone(service.sock.tls)
        self.assertEqual(service.Lockdown({"Request": "Goodbye"}), {"Status": "Success"})

    def test_certificates_the_phone_refuses(self):
        # The record's host certificate and libimobiledevice's choice, its root certificate, are taken.
        cases = [("host certificate", "host_cert.pem", "host_key.pem", True),
                 ("root certificate", "root_cert.pem", "root_key.pem", True),
                 ("another certificate of the same root", "device_cert.pem", "device_key.pem", False),
                 ("no certificate", None, None, False)]
        phone = self.AddPhone(UDID, values=CURRENT, flags={"TLS": True, "Paired": True})
        for name, cert, key, taken in cases:
            with self.subTest(name):
                mux = self.Lockdown()
                self.StartSession(mux)
                context = tls.client_context(cert and fixture(cert), key and fixture(key))
                if taken:
                    mux.sock.StartTls(context, server_side=False)
                    self.assertEqual(mux.Lockdown({"Request": "GetValue", "Key": "DeviceName"})["Value"],
                                     "Sim iPhone")
                else:
                    with self.assertRaises(tls.HandshakeFailed):
                        mux.sock.StartTls(context, server_side=False)
        failed = [entry for entry in phone.Requests("tls") if "Failed" in entry]
        self.assertEqual(len(failed), 2, failed)

    def test_spoiled_handshakes_end_without_a_hang(self):
        for i, mode in enumerate(("stall", "half", "alert", "close")):
            with self.subTest(mode):
                udid = "00008030-0000000000000F%02d" % i
                self.AddPhone(udid, values=CURRENT, flags={"TLS": True, "Paired": True,
                                                           "TLSFaults": {"lockdown": mode}})
                mux = self.Lockdown(udid)
                self.StartSession(mux)
                mux.sock.sock.settimeout(1.0)
                started = time.monotonic()
                with self.assertRaises((tls.HandshakeFailed, socket.timeout)):
                    mux.sock.StartTls(tls.client_context(fixture("host_cert.pem"), fixture("host_key.pem")),
                                      server_side=False)
                self.assertLess(time.monotonic() - started, 5)

    def test_old_and_strict_phones(self):
        # Before iOS 10 a phone takes TLS 1.0; "TLSMinimum" "1.2" makes such a phone refuse it.
        cases = [("9.3.5", "", ssl.TLSVersion.TLSv1, True), ("9.3.5", "1.2", ssl.TLSVersion.TLSv1, False),
                 ("14.2", "", ssl.TLSVersion.TLSv1, False), ("14.2", "", ssl.TLSVersion.TLSv1_2, True)]
        for i, (version, minimum, offered, taken) in enumerate(cases):
            with self.subTest(version=version, minimum=minimum, offered=offered):
                udid = "00008030-0000000000000B%02d" % i
                self.AddPhone(udid, values={"ProductVersion": version},
                              flags={"TLS": True, "Paired": True, "TLSMinimum": minimum})
                mux = self.Lockdown(udid)
                self.StartSession(mux)
                context = tls.client_context(fixture("host_cert.pem"), fixture("host_key.pem"))
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore", DeprecationWarning)
                    context.minimum_version = context.maximum_version = offered
                if taken:
                    mux.sock.StartTls(context, server_side=False)
                else:
                    with self.assertRaises(tls.HandshakeFailed):
                        mux.sock.StartTls(context, server_side=False)


class PairCheckTest(SimTestCase):
    """Pair as a phone checks it, ValidatePair and Unpair."""

    def Pair(self, mux, **changes):
        record = {"DeviceCertificate": fixture("device_cert.pem"), "HostCertificate": fixture("host_cert.pem"),
                  "RootCertificate": fixture("root_cert.pem"), "HostID": "11111111-2222-4333-8444-555555555555",
                  "SystemBUID": self.sim.mux.buid}
        record.update(changes)
        return mux.Lockdown({"Request": "Pair", "PairRecord": {k: v for k, v in record.items() if v is not None},
                             "ProtocolVersion": "2"})

    def test_pair_checks_the_certificates(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags={"TLS": True})
        cases = [("host certificate not of the root", {"HostCertificate": fixture("device_cert.pem"),
                                                       "RootCertificate": fixture("host_cert.pem")}),
                 ("device certificate for another key", {"DeviceCertificate": fixture("host_cert.pem")}),
                 ("no host certificate", {"HostCertificate": None}),
                 ("not a certificate", {"RootCertificate": b"-----BEGIN CERTIFICATE-----\nAAAA\n"}),
                 ("no host id", {"HostID": None})]
        mux = MuxClient(self.sim.socket_path)
        self.addCleanup(mux.close)
        self.assertEqual(mux.Connect(self.sim.mux.Find(UDID)[0], 62078), 0)
        for name, changes in cases:
            with self.subTest(name):
                self.assertEqual(self.Pair(mux, **changes).get("Error"), "InvalidPairRecord")
        self.assertEqual(phone.paired_hosts, set())
        self.assertIn("EscrowBag", self.Pair(mux))
        host_id = "11111111-2222-4333-8444-555555555555"
        self.assertEqual(phone.paired_hosts, {host_id})
        validate = {"Request": "ValidatePair", "PairRecord": {"HostID": host_id}, "ProtocolVersion": "2"}
        self.assertNotIn("Error", mux.Lockdown(validate))
        self.assertNotIn("Error", mux.Lockdown({"Request": "Unpair", "PairRecord": {"HostID": host_id}}))
        self.assertEqual(mux.Lockdown(validate)["Error"], "InvalidHostID")
        self.assertEqual(mux.Lockdown({"Request": "StartSession", "HostID": host_id})["Error"], "InvalidHostID")


if __name__ == "__main__":
    unittest.main()
