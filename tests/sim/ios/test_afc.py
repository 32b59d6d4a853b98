"""AFC through libimobiledevice's afc_* calls: file round trips, directories, links, info and confinement."""
import os
import unittest

from simtest import SimTestCase

UDID = "00008030-0000000000000AFC"


class AfcTest(SimTestCase):
    def setUp(self):
        super().setUp()
        self.phone = self.AddPhone(UDID, files={"/DCIM/100APPLE/IMG_0001.JPG": b"\xff\xd8jpeg",
                                                 "/iTunes_Control/iTunes/": None, "/PublicStaging/": None},
                                   flags={"FSTotalBytes": 64000000000, "FSFreeBytes": 1234567})

    def Afc(self, *ops, service="com.apple.afc"):
        rc, out, err = self.Client("afc", UDID, service, *ops)
        self.assertEqual(rc, 0, out + err)
        return out.splitlines()

    def Local(self, name, data):
        path = os.path.join(self.tmp, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def Phone(self, path):
        with open(os.path.join(self.phone.root, path.lstrip("/")), "rb") as f:
            return f.read()

    @staticmethod
    def Pairs(lines, op):
        values = [line[len(op) + 1:] for line in lines if line.startswith(op + " ")]
        return dict(zip(values[0::2], values[1::2]))

    def test_round_trip_of_a_large_file(self):
        data = os.urandom(3 * 1024 * 1024 + 17)
        src, back = self.Local("src.bin", data), os.path.join(self.tmp, "back.bin")
        out = self.Afc("put", src, "/iTunes_Control/iTunes/iTunesCDB", "get", "/iTunes_Control/iTunes/iTunesCDB", back)
        self.assertEqual(out, ["OK put", "OK get"])
        self.assertEqual(self.Phone("/iTunes_Control/iTunes/iTunesCDB"), data)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), data)

    def test_device_info_directory_and_file_info(self):
        out = self.Afc("devinfo", "ls", "/DCIM/100APPLE", "info", "/DCIM/100APPLE/IMG_0001.JPG", "info", "/DCIM")
        info = self.Pairs(out, "devinfo")
        self.assertEqual((info["Model"], info["FSTotalBytes"], info["FSFreeBytes"]), ("iPhone8,1", "64000000000", "1234567"))
        self.assertEqual([l for l in out if l.startswith("ls ")], ["ls .", "ls ..", "ls IMG_0001.JPG"])
        infos = [l for l in out if l.startswith("info ")]
        first = dict(zip(infos[0:12:2], infos[1:12:2]))
        self.assertEqual(first["info st_size"][5:], "6")
        self.assertEqual(first["info st_ifmt"][5:], "S_IFREG")
        self.assertIn("info S_IFDIR", infos[12:])

    def test_open_modes_seek_tell_truncate(self):
        src = self.Local("text", b"round trip\n")
        out = self.Afc("put", src, "/a.txt", "append", src, "/a.txt", "seekread", "/a.txt", "6", "4",
                       "seekread", "/a.txt", "-5", "100", "ftruncate", "/a.txt", "5", "truncate", "/a.txt", "3")
        self.assertEqual(out, ["OK put", "OK append", "seekread 6 trip", "OK seekread", "seekread 17 trip", "",
                               "OK seekread", "OK ftruncate", "OK truncate"])
        self.assertEqual(self.Phone("/a.txt"), b"rou")

    def test_make_remove_rename_and_links(self):
        src = self.Local("x", b"payload")
        out = self.Afc("mkdir", "/Books/Sub", "put", src, "/Books/Sub/b.epub", "rm", "/Books",
                       "mv", "/Books/Sub/b.epub", "/Books/c.epub", "symlink", "/Books/c.epub", "/Books/link",
                       "info", "/Books/link", "hardlink", "/Books/c.epub", "/Books/hard", "mtime", "/Books/c.epub",
                       "1500000000000000000", "info", "/Books/c.epub", "rm", "/Books/Sub", "rm", "/Books/missing")
        self.assertIn("ERR rm 33", out)  # a folder with content
        self.assertIn("info LinkTarget", out)
        self.assertEqual(out[out.index("info LinkTarget") + 1], "info /Books/c.epub")
        self.assertEqual(out[-2:], ["OK rm", "ERR rm 8"])
        info = out[out.index("OK hardlink"):]
        self.assertEqual(info[info.index("info st_mtime") + 1], "info 1500000000000000000")
        self.assertEqual(info[info.index("info st_nlink") + 1], "info 2")
        self.assertEqual(self.Phone("/Books/link"), b"payload")
        self.assertEqual(self.Afc("rmtree", "/Books"), ["OK rmtree"])
        self.assertFalse(os.path.exists(os.path.join(self.phone.root, "Books")))

    def test_paths_stay_inside_the_phone(self):
        outside = self.Local("secret", b"host file")
        os.symlink(outside, os.path.join(self.phone.root, "escape"))
        out = self.Afc("ls", "/..", "info", "/../secret", "get", "/DCIM/../../secret", os.path.join(self.tmp, "g"),
                       "get", "/escape", os.path.join(self.tmp, "g2"), "put", outside, "/../../x", "rm", "/", "mv", "/", "/moved",
                       "symlink", "/../../etc", "/e2", "ls", "/DCIM/..")
        self.assertEqual(out[:8], ["ERR ls 10", "ERR info 10", "ERR get 10", "ERR get 10", "ERR put 10", "ERR rm 10",
                                   "ERR mv 10", "ERR symlink 10"])
        self.assertIn("ls DCIM", out)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "g")))

    def test_afc2_follows_the_scenario(self):
        self.assertEqual(self.Afc("ls", "/DCIM", service="com.apple.afc2")[-1], "OK ls")
        self.AddPhone("00008030-000000000000AFC2", flags={"AFC2": False})
        rc, out, _ = self.Client("afc", "00008030-000000000000AFC2", "com.apple.afc2", "ls", "/")
        self.assertIn("ERR start com.apple.afc2 -27", out)  # LOCKDOWN_E_INVALID_SERVICE


if __name__ == "__main__":
    unittest.main()
