"""The fake usbmuxd: device lists, attach/detach events, Wi-Fi phones, two phones at once, pair records, bad input."""
import plistlib
import socket
import struct
import subprocess
import sys
import unittest

from simtest import CLIENT, MuxClient, SimTestCase

USB_A = "00008030-00000000000000A1"
USB_B = "00008030-00000000000000B2"
WIFI = "00008030-00000000000000C3"


class UsbmuxdTest(SimTestCase):
    def DeviceIds(self, *flags):
        rc, out, _ = self.Run("idevice_id", *flags)
        self.assertEqual(rc, 0)
        return sorted(out.split())

    def test_two_phones_and_a_wifi_phone(self):
        self.AddPhone(USB_A, values={"DeviceName": "A"})
        self.AddPhone(USB_B, values={"DeviceName": "B"})
        self.AddPhone(WIFI, values={"DeviceName": "C"}, flags={"USB": False, "WiFi": True})
        self.assertEqual(self.DeviceIds("-l"), [USB_A, USB_B])
        self.assertEqual(self.DeviceIds("-n"), [WIFI])
        for udid, name in ((USB_A, "A"), (USB_B, "B")):
            rc, out, _ = self.Run("ideviceinfo", "-u", udid, "-k", "DeviceName")
            self.assertEqual(out.strip(), name)
        # libimobiledevice reaches a network phone over TCP at the address usbmuxd announces.
        rc, out, err = self.Run("ideviceinfo", "-n", "-u", WIFI, "-k", "DeviceName")
        self.assertEqual((rc, out.strip()), (0, "C"), err)
        if CLIENT:
            rc, out, _ = self.Client("afc-net", WIFI, "com.apple.afc", "mkdir", "/viaWiFi")
            self.assertEqual(out.split("\n")[0], "OK mkdir")
        # The same phone by USB and by network at once.
        self.sim.Attach(WIFI, "USB")
        self.assertEqual(self.DeviceIds("-l"), [USB_A, USB_B, WIFI])
        if CLIENT:
            # Under a fully loaded machine the first lockdown exchange over the new USB entry has been seen cut
            # once in many runs (not reproduced since); one more try keeps this check about routing, not load.
            for _ in range(2):
                rc, out, _ = self.Client("afc", WIFI, "com.apple.afc", "ls", "/")
                if not out.startswith("ERR start"):
                    break
            self.assertIn("ls viaWiFi", out)
            self.assertEqual(self.sim.Phone(WIFI).network.listeners.keys(), {62078})
        self.sim.Detach(WIFI, "Network")
        self.assertEqual(self.DeviceIds("-n"), [])
        self.assertEqual(self.DeviceIds("-l"), [USB_A, USB_B, WIFI])

    def test_events_seen_by_a_subscriber(self):
        if not CLIENT:
            self.skipTest("IOS_SIM_CLIENT is not set")
        self.AddPhone(USB_A)
        watcher = self.Start(CLIENT, "events", "60")
        self.addCleanup(watcher.wait, 10)
        self.addCleanup(watcher.terminate)
        self.assertEqual(watcher.stdout.readline().strip(), "subscribed")
        self.assertEqual(watcher.stdout.readline().strip(), "add %s usb" % USB_A)
        self.AddPhone(WIFI, flags={"USB": False, "WiFi": True})
        self.assertEqual(watcher.stdout.readline().strip(), "add %s network" % WIFI)
        self.sim.Detach(USB_A)
        self.assertEqual(watcher.stdout.readline().strip(), "remove %s usb" % USB_A)
        self.assertEqual(self.DeviceIds("-l"), [])
        self.sim.Attach(USB_A)
        self.assertEqual(watcher.stdout.readline().strip(), "add %s usb" % USB_A)
        self.assertEqual(self.DeviceIds("-l"), [USB_A])
        rc, out, _ = self.Run("idevicepair", "-u", USB_A, "pair")
        self.assertEqual(rc, 0, out)
        self.assertEqual(watcher.stdout.readline().strip(), "paired %s usb" % USB_A)

    def test_listen_messages(self):
        self.AddPhone(USB_A)
        mux = MuxClient(self.sim.socket_path)
        self.addCleanup(mux.close)
        self.assertEqual(mux.Request({"MessageType": "Listen"}), {"MessageType": "Result", "Number": 0})
        attached = mux.Receive()
        self.assertEqual(attached["MessageType"], "Attached")
        props = attached["Properties"]
        self.assertEqual((props["SerialNumber"], props["ConnectionType"], props["DeviceID"]),
                         (USB_A, "USB", attached["DeviceID"]))
        self.AddPhone(WIFI, flags={"USB": False, "WiFi": True})
        net = mux.Receive()["Properties"]
        self.assertEqual(net["ConnectionType"], "Network")
        address = net["NetworkAddress"]
        self.assertEqual(address[1], socket.AF_INET)
        self.assertEqual(socket.inet_ntoa(address[4:8]), self.sim.Phone(WIFI).network.address)
        self.sim.Detach(USB_A)
        self.assertEqual(mux.Receive(), {"MessageType": "Detached", "DeviceID": attached["DeviceID"]})

    def test_pair_records_and_buid(self):
        phone = self.AddPhone(USB_A)
        mux = MuxClient(self.sim.socket_path)
        self.addCleanup(mux.close)
        self.assertEqual(mux.Request({"MessageType": "ReadBUID"}), {"BUID": self.sim.mux.buid})
        self.assertEqual(mux.Request({"MessageType": "ReadPairRecord", "PairRecordID": USB_A})["Number"], 2)
        record = plistlib.dumps({"HostID": "H"})
        self.assertEqual(mux.Request({"MessageType": "SavePairRecord", "PairRecordID": USB_A,
                                      "PairRecordData": record})["Number"], 0)
        self.assertEqual(mux.Request({"MessageType": "ReadPairRecord", "PairRecordID": USB_A}),
                         {"PairRecordData": record})
        self.assertEqual(mux.Request({"MessageType": "DeletePairRecord", "PairRecordID": USB_A})["Number"], 0)
        self.assertEqual(mux.Request({"MessageType": "DeletePairRecord", "PairRecordID": USB_A})["Number"], 2)
        device_id = self.sim.mux.Find(USB_A)[0]
        self.assertEqual(mux.Request({"MessageType": "ListDevices"})["DeviceList"][0]["DeviceID"], device_id)
        self.assertEqual(mux.Connect(device_id + 100, 62078), 2)  # no such device
        self.assertEqual(mux.Connect(device_id, 1234), 3)  # nothing listens there
        self.assertEqual(mux.Request({"MessageType": "NoSuchThing"})["Number"], 1)
        self.assertEqual(phone.paired_hosts, set())

    def test_detach_cuts_open_connections(self):
        self.AddPhone(USB_A)
        mux = MuxClient(self.sim.socket_path)
        self.addCleanup(mux.close)
        self.assertEqual(mux.Connect(self.sim.mux.Find(USB_A)[0], 62078), 0)
        self.assertEqual(mux.Lockdown({"Request": "QueryType"})["Type"], "com.apple.mobile.lockdown")
        self.sim.Detach(USB_A)
        self.assertEqual(mux.sock.recv(1), b"")

    def test_malformed_input_never_stops_the_simulator(self):
        self.AddPhone(USB_A, flags={"Paired": True})
        device_id = self.sim.mux.Find(USB_A)[0]

        def tunnel(port=62078):
            mux = MuxClient(self.sim.socket_path)
            self.addCleanup(mux.close)
            self.assertEqual(mux.Connect(device_id, port), 0)
            return mux

        attacks = [
            lambda m: m.SendRaw(struct.pack("<IIII", 4, 1, 8, 1)),               # length below the header
            lambda m: m.SendRaw(struct.pack("<IIII", 0xFFFFFFFF, 1, 8, 1)),      # huge length
            lambda m: m.SendRaw(struct.pack("<IIII", 20, 1, 8, 1) + b"junk"),    # not a plist
            lambda m: m.SendRaw(struct.pack("<IIII", 20, 0, 2, 1) + b"\0" * 4),  # binary protocol
        ]
        for attack in attacks:
            mux = MuxClient(self.sim.socket_path)
            attack(mux)
            mux.close()
        mux = tunnel()
        mux.SendRaw(struct.pack(">I", 10) + b"not plist!")                      # lockdown: broken plist
        mux = tunnel()
        mux.SendRaw(struct.pack(">I", 0x7FFFFFFF))                              # lockdown: absurd frame
        ld = tunnel()
        ld.Lockdown({"Request": "StartSession", "HostID": "5A1B2C3D-0000-4000-8000-00000051A1ED"})
        port = ld.Lockdown({"Request": "StartService", "Service": "com.apple.afc"})["Port"]
        afc = tunnel(port)
        afc.SendRaw(b"CFA6LPAA" + struct.pack("<QQQQ", 40, 40, 1, 0x0D))       # open without arguments
        reply = afc.sock.recv(100)
        self.assertEqual(struct.unpack("<Q", reply[40:48])[0], 7)              # AFC_E_INVALID_ARG
        afc.SendRaw(b"CFA6LPAA" + struct.pack("<QQQQ", 48, 48, 2, 0x0F) + struct.pack("<Q", 99))  # bad handle
        self.assertEqual(struct.unpack("<Q", afc.sock.recv(100)[40:48])[0], 7)
        afc.SendRaw(b"CFA6LPAA" + struct.pack("<QQQQ", 40, 40, 3, 0x77))       # unknown operation
        self.assertEqual(struct.unpack("<Q", afc.sock.recv(100)[40:48])[0], 6)
        afc.SendRaw(b"NOTAFC!!" + bytes(32))                                     # bad magic: dropped
        self.assertEqual(afc.sock.recv(1), b"")
        port = ld.Lockdown({"Request": "StartService", "Service": "com.apple.mobile.notification_proxy"})["Port"]
        np = tunnel(port)
        np.SendFrame({"Command": "ObserveNotification"})                         # no name
        np.SendFrame("text")
        np.SendRaw(struct.pack(">I", 3) + b"bad")
        rc, out, _ = self.Run("ideviceinfo", "-u", USB_A, "-k", "DeviceName")
        self.assertEqual((rc, out.strip()), (0, "Sim iPhone"))


class LauncherTest(SimTestCase):
    def test_run_sim_with_control_socket(self):
        from iossim import write_scenario
        folder = write_scenario(self.tmp + "/phone", USB_B)
        sock, control = self.tmp + "/mux2.sock", self.tmp + "/ctl.sock"
        proc = subprocess.Popen([sys.executable, "run_sim.py", "--socket", sock, "--scenario", folder, "--control", control],
                                stdout=subprocess.PIPE, stdin=subprocess.PIPE, text=True)
        try:
            self.assertEqual(proc.stdout.readline().strip(), "READY " + sock)
            self.env["USBMUXD_SOCKET_ADDRESS"] = "UNIX:" + sock
            self.assertEqual(self.DeviceIds("-l"), [USB_B])
            ctl = socket.socket(socket.AF_UNIX)
            ctl.connect(control)
            stream = ctl.makefile("rw")
            for command, answer in (("detach " + USB_B, "OK"), ("list", "OK"), ("attach %s USB" % USB_B, "OK "),
                                    ("bogus", "ERR unknown command")):
                stream.write(command + "\n")
                stream.flush()
                self.assertTrue(stream.readline().startswith(answer), command)
            stream.close()
            ctl.close()
            proc.stdin.write("list\n")
            proc.stdin.flush()
            self.assertIn(USB_B + ":USB", proc.stdout.readline())
            self.assertEqual(self.DeviceIds("-l"), [USB_B])
        finally:
            proc.terminate()
            proc.wait(timeout=10)
            proc.stdin.close()
            proc.stdout.close()

    DeviceIds = UsbmuxdTest.DeviceIds


if __name__ == "__main__":
    unittest.main()
