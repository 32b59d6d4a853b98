"""The library on a phone's TLS terms: pair records shared with libimobiledevice, TLS sessions and services, and
handshakes that fail or stop half way."""
import plistlib
import time
import unittest

from iosprobe import DeviceTestCase, Host, NeedsHost
from iossim.scenario import fixture

UDID = "00008030-000A11B22C33D7A0"
CURRENT = {"ProductVersion": "14.2", "BuildVersion": "18B92"}
TLS = {"TLS": True}
# The lockdown deadline, and what a failure may take beyond it.
LOCKDOWN_DEADLINE = 10
SLACK = 10


class InterchangeTest(DeviceTestCase):
    def test_library_pairs_and_libimobiledevice_uses_the_record(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags=TLS)
        probe = self.Probe(UDID)
        self.assertEqual(probe("connect"), {"connect": 0})
        record = plistlib.loads(self.sim.mux.ReadPairRecord(UDID))
        self.assertIn(record["HostID"], phone.paired_hosts)
        rc, out, err = self.Run("idevicepair", "-u", UDID, "validate")
        self.assertIn("SUCCESS: Validated pairing", out, err)
        rc, out, err = self.Run("ideviceinfo", "-u", UDID, "-k", "ProductVersion")
        self.assertEqual((rc, out.strip()), (0, "14.2"), err)
        sessions = [entry for entry in phone.Requests("tls") if entry["Where"] == "lockdown"]
        self.assertTrue(sessions)
        self.assertFalse([entry for entry in sessions if "Failed" in entry], sessions)

    def test_record_of_idevicepair_lets_the_library_connect(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags=TLS)
        rc, out, err = self.Run("idevicepair", "-u", UDID, "pair")
        self.assertEqual(rc, 0, out + err)
        host_id = plistlib.loads(self.sim.mux.ReadPairRecord(UDID))["HostID"]
        probe = self.Probe(UDID)
        self.assertEqual(probe("connect"), {"connect": 0})
        info = probe("info")
        self.assertEqual((info["rc"], info["DeviceName"]), (0, "Sim iPhone"))
        # The library used libimobiledevice's record and paired nothing of its own.
        self.assertEqual(phone.paired_hosts, {host_id})
        self.assertEqual(plistlib.loads(self.sim.mux.ReadPairRecord(UDID))["HostID"], host_id)

    def test_unpaired_on_the_phone_gives_2001(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags=dict(TLS, Paired=True))
        phone.paired_hosts.clear()  # the phone was told to forget the computers it trusts
        probe = self.Probe(UDID)
        self.assertEqual(probe("connect"), {"connect": 2001})
        # The stale record is gone: the next connect asks the phone to trust this computer again.
        self.assertIsNone(self.sim.mux.ReadPairRecord(UDID))
        self.assertEqual(probe("connect"), {"connect": 0})
        self.assertEqual(len(phone.paired_hosts), 1)


class TlsPathsTest(DeviceTestCase):
    def test_session_services_and_plain_text_after_the_session(self):
        phone = self.AddPhone(UDID, values=CURRENT, flags=dict(TLS, Paired=True))
        probe = self.Probe(UDID)
        self.assertEqual(probe("connect"), {"connect": 0})
        # A service over TLS, one in plain text (AFC) was opened by the connect.
        self.assertEqual(probe("start", "com.apple.mobile.diagnostics_relay"), {"start": True, "handle": True})
        reply = probe("echo", "hello")
        self.assertEqual((reply["sent"], reply["received"], reply["reply"]), (True, True, {"Status": "UnknownRequest"}))
        self.assertEqual(probe("close"), {"close": True})
        # Each value read runs a session of its own on a connection that went back to plain text.
        for _ in range(2):
            self.assertEqual(probe("get", "DeviceName", "-"), {"get": True, "value": "Sim iPhone"})
        log = phone.Requests("tls")
        self.assertFalse([entry for entry in log if "Failed" in entry], log)
        self.assertEqual({entry["Version"] for entry in log}, {"TLSv1.2"})
        self.assertIn({"Where": "com.apple.mobile.diagnostics_relay", "Version": "TLSv1.2"}, log)
        lockdown = [r.get("Request") for r in phone.Requests("lockdown")]
        self.assertGreaterEqual(lockdown.count("StopSession"), 3)

    def test_phones_taking_tls_1_2_only(self):
        # An old phone made to refuse TLS 1.0, and a current one: the library offers TLS 1.2 and later to both.
        for i, values in enumerate([{"ProductVersion": "9.3.5"}, CURRENT]):
            with self.subTest(values["ProductVersion"]):
                udid = "%s%02d" % (UDID[:-2], i)
                phone = self.AddPhone(udid, values=values, flags=dict(TLS, Paired=True, TLSMinimum="1.2"))
                probe = self.Probe(udid)
                self.assertEqual(probe("connect"), {"connect": 0})
                self.assertEqual({entry.get("Version") for entry in phone.Requests("tls")}, {"TLSv1.2"})


class HandshakeFaultsTest(DeviceTestCase):
    def WithRecord(self, **changes):
        """Replaces items of the host's pair record (None removes one)."""
        def change(sim, udid):
            record = plistlib.loads(sim.mux.ReadPairRecord(udid))
            for key, value in changes.items():
                if value is None:
                    record.pop(key, None)
                else:
                    record[key] = value
            sim.mux.SavePairRecord(udid, plistlib.dumps(record))
        return change

    def test_faults_table(self):
        another = self.WithRecord(HostCertificate=fixture("device_cert.pem"), HostPrivateKey=fixture("device_key.pem"))
        rows = [
            # name, phone flags, change of the host's record, where the handshake fails, code
            ("wrong host certificate", {}, another, "session", 2002),
            ("no client certificate", {}, self.WithRecord(HostCertificate=None, HostPrivateKey=None), "session", 2002),
            ("stalled session handshake", {"TLSFaults": {"lockdown": "stall"}}, None, "session", 2002),
            ("session handshake cut half way", {"TLSFaults": {"lockdown": "half"}}, None, "session", 2002),
            ("session answered by an alert", {"TLSFaults": {"lockdown": "alert"}}, None, "session", 2002),
            ("phone hangs up in the session handshake", {"TLSFaults": {"lockdown": "close"}}, None, "session", 2002),
            ("stalled service handshake", {"TLSFaults": {"com.apple.mobile.diagnostics_relay": "stall"}}, None,
             "service", 3000),
            ("service answered by an alert", {"TLSFaults": {"com.apple.mobile.diagnostics_relay": "alert"}}, None,
             "service", 3000),
            ("phone hangs up in the service handshake", {"TLSFaults": {"com.apple.mobile.diagnostics_relay": "close"}},
             None, "service", 3000),
        ]
        for i, (name, flags, change, where, code) in enumerate(rows):
            with self.subTest(name):
                udid = "%s%02d" % (UDID[:-2], i)
                phone = self.AddPhone(udid, values=CURRENT, flags=dict(TLS, Paired=True, **flags))
                if change:
                    change(self.sim, udid)
                probe = self.Probe(udid)
                started = time.monotonic()
                if where == "session":
                    self.assertEqual(probe("connect"), {"connect": code})
                else:
                    self.assertEqual(probe("connect"), {"connect": 0})
                    started = time.monotonic()
                    self.assertEqual(probe("battery")["rc"], code)
                self.assertLess(time.monotonic() - started, LOCKDOWN_DEADLINE + SLACK)
                # A stalled handshake is logged as failed once the phone sees the library give up.
                logged = time.monotonic() + 10
                while not [entry for entry in phone.Requests("tls") if "Failed" in entry] and \
                        time.monotonic() < logged:
                    time.sleep(0.1)
                self.assertTrue([entry for entry in phone.Requests("tls") if "Failed" in entry])
                probe.close()


class HostTest(NeedsHost, DeviceTestCase):
    def test_connect_line_asks_to_trust_again(self):
        host = Host.Connecting(self)
        phone = self.AddPhone(UDID, values=CURRENT, flags=dict(TLS, Paired=True))
        phone.paired_hosts.clear()
        line = host.Next({"call": "ConnectToDevice"}, timeout=30)
        self.assertEqual(line["code"], 2001)
        self.assertIn("no longer trusts this computer", line["message"])

    def test_phone_hanging_up_in_the_handshake_leaves_the_host_running(self):
        # The host writes its next handshake message into a connection the phone closed: no SIGPIPE.
        host = Host.Connecting(self, "GetDeviceName")
        self.AddPhone(UDID, values=CURRENT, flags=dict(TLS, Paired=True, TLSFaults={"lockdown": "close"}))
        self.assertEqual(host.Next({"call": "ConnectToDevice"}, timeout=30)["code"], 2002)
        self.assertEqual(host.Next({"call": "GetDeviceName"}, timeout=30)["code"], 3002)
        self.assertIsNone(host.proc.poll())


if __name__ == "__main__":
    unittest.main()
