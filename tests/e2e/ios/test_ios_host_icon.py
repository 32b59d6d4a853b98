"""The sample host's app icons against a simulated iPhone whose pictures are not square: even square sizes in the
format the output path names (PNG, icon, TGA, PCX; a metafile cannot be written), the wallpaper for an empty id, a
reply without "pngData", an output path below a regular file, new folders of mode 0755 under umask 0, a temporary
area left as it was and one too small for the phone's picture."""
import json
import os
import random
import struct
import unittest
import zlib

from iosprobe import HOST, Host, NeedsHost, SimTestCase, private_tmp_available

UDID = "00008030-000A11B22C33F1D1"


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


def Size(path):
    """Width and height from the header of a PNG, an icon (its bitmap), a TGA or a PCX file."""
    with open(path, "rb") as f:
        head = f.read(64)
    if path.endswith(".ico"):
        assert head[:6] == b"\0\0\1\0\1\0", head
        offset, = struct.unpack("<I", head[18:22])
        width, height = struct.unpack("<ii", head[offset + 4:offset + 12])
        return width, height // 2  # the bitmap counts its mask
    if path.endswith(".tga"):
        return struct.unpack("<HH", head[12:16])
    if path.endswith(".pcx"):
        assert head[0] == 0x0A, head
        left, top, right, bottom = struct.unpack("<HHHH", head[4:12])
        return right - left + 1, bottom - top + 1
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", head
    return struct.unpack(">II", head[16:24])


def NoisePng(width, height):
    """A PNG that does not compress: about three bytes a pixel."""
    rng = random.Random(7)
    raw = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(3 * width)) for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


class HostIconTest(NeedsHost, SimTestCase):
    def Started(self, calls, services=None, tmp_options=None, pictures=None):
        """The host in a mount namespace of its own with a fresh temporary area (tmpfs options), connected to a
        phone with the pictures (scenario file name -> bytes)."""
        if not private_tmp_available():
            self.skipTest("no mount namespaces here")
        options = "mode=0700" + ("," + tmp_options if tmp_options else "")
        argv = ["unshare", "-m", "sh", "-c", 'mkdir -p /tmp/Orlinde && mount -t tmpfs -o %s tmpfs /tmp/Orlinde && '
                'exec "$0" "$@"' % options]
        work = os.path.join(self.tmp, "work")
        argv += [HOST, "--monitor", "ios", "--workdir", work, "--wait", "60", "--call", "ConnectToDevice"]
        for call in calls:
            argv += ["--call", call]
        old = os.umask(0)
        try:
            host = Host(self.env, work, argv=argv)
        finally:
            os.umask(old)
        self.addCleanup(host.close)
        host.Next({"monitor": "StartListen", "code": 0})
        os.makedirs(os.path.join(self.tmp, UDID), exist_ok=True)
        for name, data in (pictures or {}).items():
            with open(os.path.join(self.tmp, UDID, name), "wb") as f:
                f.write(data)
        phone = self.AddPhone(UDID, flags={"Paired": True}, services={"SpringBoard": services or {}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        return host, phone

    @staticmethod
    def TmpEntries(host):
        return sorted(os.listdir("/proc/%d/root/tmp/Orlinde" % host.proc.pid))

    def test_square_pictures_and_new_folders(self):
        out = os.path.join(self.tmp, "out")
        blocker = os.path.join(self.tmp, "plain")
        with open(blocker, "w") as f:
            f.write("a file")
        calls = [Call("GetAPPIcon", id="com.example.app", width=57, picture=os.path.join(out, "a", "b", "odd.png")),
                 Call("GetAPPIcon", id="com.example.app", width=64, picture=os.path.join(out, "even.png")),
                 Call("GetAPPIcon", id="", width=100, picture=os.path.join(out, "wall.png")),
                 Call("GetAPPIcon", id="com.example.app", width=64, picture=os.path.join(blocker, "icon.png")),
                 Call("GetAPPIcon", id="com.example.app", width=64, picture=os.path.join(out, "w.ico")),
                 Call("GetAPPIcon", id="com.example.app", width=31, picture=os.path.join(out, "w.tga")),
                 Call("GetAPPIcon", id="", width=40, picture=os.path.join(out, "w.pcx")),
                 Call("GetAPPIcon", id="com.example.app", width=64, picture=os.path.join(out, "w.emf"))]
        host, phone = self.Started(calls)
        lines = [host.Next({"call": "GetAPPIcon"}) for _ in calls]
        self.assertEqual([0, 0, 0, 10, 0, 0, 0, 10], [line["code"] for line in lines])
        self.assertEqual((58, 58), Size(os.path.join(out, "a", "b", "odd.png")))
        self.assertEqual((64, 64), Size(os.path.join(out, "even.png")))
        self.assertEqual((100, 100), Size(os.path.join(out, "wall.png")))
        self.assertEqual((64, 64), Size(os.path.join(out, "w.ico")))
        self.assertEqual((32, 32), Size(os.path.join(out, "w.tga")))
        self.assertEqual((40, 40), Size(os.path.join(out, "w.pcx")))
        for folder in (out, os.path.join(out, "a"), os.path.join(out, "a", "b")):
            self.assertEqual(0o755, os.stat(folder).st_mode & 0o777, folder)
        self.assertEqual(["even.png", "w.ico", "w.pcx", "w.tga", "wall.png"],
                         sorted(n for n in os.listdir(out) if n != "a"))
        asked = [r for r in phone.Requests("com.apple.springboardservices") if "PNGData" in r.get("command", "")]
        self.assertEqual({"command": "getHomeScreenWallpaperPNGData"}, asked[2])
        self.assertEqual({"command": "getIconPNGData", "bundleId": "com.example.app"}, asked[0])
        self.assertEqual([], self.TmpEntries(host))

    def test_reply_without_picture(self):
        picture = os.path.join(self.tmp, "out", "icon.png")
        host, phone = self.Started([Call("GetAPPIcon", id="com.example.app", width=64, picture=picture)],
                                   services={"PNGReply": {"iconData": b"not this"}})
        self.assertEqual(9, host.Next({"call": "GetAPPIcon"})["code"])
        self.assertFalse(os.path.exists(os.path.dirname(picture)))
        self.assertEqual([], self.TmpEntries(host))

    def test_temporary_area_too_small(self):
        picture = os.path.join(self.tmp, "wall.png")
        host, phone = self.Started([Call("GetAPPIcon", id="", width=64, picture=picture)],
                                   tmp_options="size=64k", pictures={"wallpaper.png": NoisePng(200, 200)})
        self.assertEqual(10, host.Next({"call": "GetAPPIcon"})["code"])
        self.assertFalse(os.path.exists(picture))
        self.assertEqual([], self.TmpEntries(host))


if __name__ == "__main__":
    unittest.main()
