"""The simulated backup service against libimobiledevice's idevicebackup2, its reference peer (a full backup and its
restore), and the escrow bag lockdown asks for."""
import hashlib
import os
import plistlib

from iossim import PAIRED_HOST_ID
from simtest import MuxClient, SimTestCase

UDID = "00008030-00B0C0000000BAC2"
FILES = {"/var/mobile/Library/SMS/sms.db": b"SQLite format 3\0messages", "/DCIM/100APPLE/IMG_0001.JPG": b"j" * 3000000,
         "/var/mobile/Media/empty": b""}


class MobileBackup2Test(SimTestCase):
    def test_full_backup_and_restore_by_idevicebackup2(self):
        for version, manifest in (("11.2", "Manifest.db"), ("9.3.5", "Manifest.mbdb")):
            with self.subTest(version):
                udid = UDID[:-2] + version[:2].replace(".", "0")
                phone = self.AddPhone(udid, values={"ProductVersion": version}, flags={"Paired": True}, files=FILES)
                out = os.path.join(self.tmp, "out-" + version)
                os.makedirs(out)
                rc, stdout, stderr = self.Run("idevicebackup2", "-u", udid, "backup", "--full", out, timeout=120)
                self.assertEqual(rc, 0, stdout + stderr)
                self.assertIn("Backup Successful.", stdout)
                folder = os.path.join(out, udid)
                with open(os.path.join(folder, "Status.plist"), "rb") as f:
                    status = plistlib.load(f)
                self.assertEqual((status["SnapshotState"], status["IsFullBackup"]), ("finished", True))
                self.assertTrue(os.path.isfile(os.path.join(folder, manifest)))
                name = hashlib.sha1(b"HomeDomain-Library/SMS/sms.db").hexdigest()
                stored = os.path.join(folder, name[:2], name) if manifest == "Manifest.db" else os.path.join(folder, name)
                with open(stored, "rb") as f:
                    self.assertEqual(f.read(), FILES["/var/mobile/Library/SMS/sms.db"])
                # The phone loses a file; idevicebackup2's restore brings it back.
                picture = os.path.join(phone.root, "DCIM/100APPLE/IMG_0001.JPG")
                os.remove(picture)
                rc, stdout, stderr = self.Run("idevicebackup2", "-u", udid, "restore", out, timeout=120)
                self.assertEqual(rc, 0, stdout + stderr)
                self.assertIn("Restore Successful.", stdout)
                with open(picture, "rb") as f:
                    self.assertEqual(f.read(), FILES["/DCIM/100APPLE/IMG_0001.JPG"])

    def test_the_service_needs_the_escrow_bag(self):
        self.AddPhone(UDID, flags={"Paired": True})
        lockdown = MuxClient(self.sim.socket_path)
        self.addCleanup(lockdown.close)
        self.assertEqual(lockdown.Connect(self.sim.mux.Find(UDID)[0], 62078), 0)
        lockdown.Lockdown({"Request": "StartSession", "HostID": PAIRED_HOST_ID, "SystemBUID": self.sim.mux.buid})
        for bag, answer in ((None, "EscrowLocked"), (b"another bag", "EscrowLocked")):
            request = {"Request": "StartService", "Service": "com.apple.mobilebackup2"}
            if bag is not None:
                request["EscrowBag"] = bag
            self.assertEqual(lockdown.Lockdown(request).get("Error"), answer)
        request["EscrowBag"] = b"sim-escrow-bag-" + UDID.encode()
        self.assertIn("Port", lockdown.Lockdown(request))
