"""The sample host's file-system calls against a simulated iPhone: listings of each root, copies both ways."""
import hashlib
import json
import os

from iosprobe import Host, NeedsHost, SimTestCase

UDID = "00008030-000A11B22C33F1A0"
MIB = 1024 * 1024
FILES = {"/DCIM/100APPLE/IMG_0001.JPG": b"jpeg", "/DCIM/101APPLE/": None, "/Downloads/": None}
APPS = {"com.example.notes": {"/Documents/a.txt": "A", "/Library/Preferences/": None}}


def Call(operation, **args):
    return "FileSystem.%s=%s" % (operation, json.dumps(args, separators=(",", ":")))


def WriteBig(path, size):
    """A file of distinct 1 MiB pieces, so a misplaced block shows; returns its digest."""
    digest = hashlib.sha256()
    with open(path, "wb") as f:
        for n in range(size // MIB):
            piece = n.to_bytes(4, "little") * (MIB // 4)
            f.write(piece)
            digest.update(piece)
    return digest.hexdigest()


def Digest(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for piece in iter(lambda: f.read(MIB), b""):
            digest.update(piece)
    return digest.hexdigest()


class HostFilesTest(NeedsHost, SimTestCase):
    def Run(self, *calls, flags=None):
        """Attaches the phone and runs ConnectToDevice and the calls; returns the host and the phone."""
        host = Host.Connecting(self, *calls, wait=120)
        phone = self.AddPhone(UDID, files=FILES, apps=APPS, flags=dict({"Paired": True}, **(flags or {})))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        return host, phone

    def Answer(self, host, name, timeout=15):
        line = host.Next({"call": "FileSystem." + name}, timeout=timeout)
        return line["code"], line.get("result")

    def test_roots_list_their_folders(self):
        host, _ = self.Run(Call("GetFileList", root="USER", dir="/DCIM", recursive=1),
                           Call("GetFileList", root="SYSTEM", dir="/"),
                           Call("GetFileList", root="com.example.notes", dir="/"),
                           Call("GetFileType", root="USER", path="/DCIM/100APPLE/IMG_0001.JPG"),
                           Call("GetFileInfo", root="USER", path="/nothing"))
        code, tree = self.Answer(host, "GetFileList")
        self.assertEqual(code, 0)
        self.assertEqual([(e["Path"], e["FileType"]) for e in tree],
                         [("/DCIM/100APPLE", 2), ("/DCIM/100APPLE/IMG_0001.JPG", 1), ("/DCIM/101APPLE", 2)])
        code, top = self.Answer(host, "GetFileList")
        # /iTunes_Control holds the blank media database the connect placed on this phone, which had none.
        self.assertEqual((code, sorted(e["Path"] for e in top)), (0, ["/DCIM", "/Downloads", "/iTunes_Control"]))
        code, container = self.Answer(host, "GetFileList")
        self.assertEqual((code, [e["Path"] for e in container]), (0, ["/Documents"]))
        self.assertEqual(self.Answer(host, "GetFileType"), (0, 1))
        self.assertEqual(self.Answer(host, "GetFileInfo")[0], 101)

    def test_system_root_without_afc2_answers_3000(self):
        calls = [Call("GetFileList", root="SYSTEM", dir="/"), Call("GetFileType", root="SYSTEM", path="/"),
                 Call("GetFileInfo", root="SYSTEM", path="/"), Call("CreateDir", root="SYSTEM", parent="/", name="x"),
                 Call("DeleteFile", root="SYSTEM", path="/x"),
                 Call("CopyFileToDevice", root="SYSTEM", items=[], target="/"),
                 Call("CopyFileToLocal", root="SYSTEM", items=[])]
        host, _ = self.Run(*calls, flags={"AFC2": False})
        for call in calls:
            name = call.split("=")[0].split(".")[1]
            self.assertEqual(self.Answer(host, name)[0], 3000, name)

    def test_big_and_empty_files_come_back_byte_for_byte(self):
        size = 300 * MIB
        big = os.path.join(self.tmp, "big.bin")
        digest = WriteBig(big, size)
        empty = os.path.join(self.tmp, "empty.bin")
        open(empty, "wb").close()
        back, back_empty = os.path.join(self.tmp, "back.bin"), os.path.join(self.tmp, "back-empty.bin")
        host, phone = self.Run(
            Call("CopyFileToDevice", root="USER", target="/Downloads",
                 items=[{"ID": "big.bin", "Path": big, "Param": "up"}]),
            Call("CopyFileToLocal", root="USER", items=[{"ID": back, "Path": "/Downloads/big.bin", "Param": "down"}]),
            Call("CopyFileToDevice", root="USER", target="/Downloads", items=[{"ID": "empty.bin", "Path": empty}]),
            Call("CopyFileToLocal", root="USER", items=[{"ID": back_empty, "Path": "/Downloads/empty.bin"}]))
        blocks = [100 * MIB, 200 * MIB, 300 * MIB]
        for name, text in (("CopyFileToDevice", "up"), ("CopyFileToLocal", "down")):
            reports = [host.Next({"call": "FileSystem." + name}, timeout=120)["progress"] for _ in blocks]
            self.assertEqual([(r["kind"], r["step"], r["text"], r["first"], r["second"]) for r in reports],
                             [(1, 1, text, size, done) for done in blocks])
            line = host.Next({"call": "FileSystem." + name}, timeout=120)
            self.assertEqual(line["code"], 0, line)
            if name == "CopyFileToDevice":
                self.assertEqual([(e["Path"], e["Size"]) for e in line["result"]], [("/Downloads/big.bin", size)])
                self.assertEqual(Digest(os.path.join(phone.root, "Downloads", "big.bin")), digest)
        self.assertEqual(Digest(back), digest)
        # An empty file makes no report and arrives empty both ways.
        line = host.Next({"call": "FileSystem.CopyFileToDevice"})
        self.assertEqual((line["code"], "progress" in line), (0, False))
        self.assertEqual(os.path.getsize(os.path.join(phone.root, "Downloads", "empty.bin")), 0)
        line = host.Next({"call": "FileSystem.CopyFileToLocal"})
        self.assertEqual((line["code"], "progress" in line), (0, False))
        self.assertEqual(os.path.getsize(back_empty), 0)

    def test_progress_is_labelled_and_its_total_exact_past_the_floats_reach(self):
        # Two files of 16 MiB + 1 byte: their sum is no single-precision float, which the report rounds.
        size = 16 * MIB + 1
        paths = [os.path.join(self.tmp, name) for name in ("a.bin", "b.bin")]
        for path in paths:
            with open(path, "wb") as f:
                f.truncate(size)
        host, _ = self.Run(Call("CopyFileToDevice", root="USER", target="/Downloads",
                                items=[{"ID": os.path.basename(p), "Path": p} for p in paths]))
        lines = [host.Next({"call": "FileSystem.CopyFileToDevice"}, timeout=60) for _ in paths]
        self.assertEqual([line["labels"] for line in lines],
                         [{"files": 2, "file": n, "totalBytes": 2 * size, "copiedBytes": line["progress"]["second"]}
                          for n, line in zip((1, 2), lines)])
        self.assertNotEqual(lines[-1]["progress"]["first"], 2 * size)
        self.assertEqual(host.Next({"call": "FileSystem.CopyFileToDevice"})["code"], 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
