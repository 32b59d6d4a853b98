"""The sample host's help and its refusal of calls it does not know or arguments it cannot use."""
import subprocess
import unittest

from iosprobe import HOST


class HostOptionsTest(unittest.TestCase):
    def setUp(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")

    def Run(self, *args):
        proc = subprocess.run([HOST] + list(args), capture_output=True, text=True, timeout=30)
        return proc.returncode, proc.stdout, proc.stderr

    def test_help_lists_every_call_with_its_members(self):
        code, out, _ = self.Run("--help")
        self.assertEqual(code, 0)
        self.assertIn("--call NAME[=JSON]", out)
        device_part, android_part = out.split("Device operations", 1)[1].split("Operations of Android devices only:")

        def Calls(lines):  # each call's line with its members; the example lines below them are left out
            return dict(line.strip().partition("  ")[::2] for line in lines
                        if line.strip() and not line.strip().startswith("e.g. "))

        calls = Calls(device_part.splitlines()[2:])
        self.assertEqual(len(calls), 84)  # every slot of the device; the record form of GetDeviceInfo has its own name
        self.assertEqual(Calls(android_part.splitlines())["StartApp"], "component")
        self.assertEqual(calls["GetScreenShortcut"], "picture, text")
        self.assertEqual(calls["GetMusic"], "album, start (number), count (number), user")
        self.assertEqual(calls["GetDeviceInfoRecord"], "more (number)")
        self.assertEqual(calls["DisConnectDevice"], "")
        self.assertIn("GetMediaPlayUrl", calls)
        files_part, notes = out.split("Operations of the file system of a root")[1].split("Notes:\n")
        files = Calls(files_part.splitlines()[1:])
        self.assertEqual(files, {"FileSystem.CreateDir": "root, parent, name", "FileSystem.GetFileType": "root, path",
                                 "FileSystem.GetFileInfo": "root, path",
                                 "FileSystem.GetFileList": "root, dir, recursive (number)",
                                 "FileSystem.DeleteFile": "root, path",
                                 "FileSystem.CopyFileToDevice": "root, items, target",
                                 "FileSystem.CopyFileToLocal": "root, items"})
        # A contact change erases the texts it leaves out unless they hold the keep marker.
        self.assertIn("UpdateContact:", notes)
        self.assertIn("left out or empty is erased", notes)
        self.assertIn('keep marker "zentrovanull" keeps', notes)

    def test_unknown_call_or_unusable_argument_is_one_error_line(self):
        rows = [  # --call value, words the error line names
            ("Nope", ["Nope"]),
            ("GetMusic=[1]", ["GetMusic", "not a JSON object"]),
            ("GetMusic={\"start\":\"x\"}", ["GetMusic", "start", "not a number"]),
            ("GetMusic={\"albm\":\"x\"}", ["GetMusic", "albm"]),
            ("GetMusic={", ["GetMusic", "not a JSON object"]),
            ("FileSystem.GetFileList={\"root\":\"USER\",\"folder\":\"/\"}", ["FileSystem.GetFileList", "folder"]),
            ("FileSystem.Format", ["FileSystem.Format"]),
        ]
        for call, words in rows:
            with self.subTest(call):
                code, out, err = self.Run("--monitor", "ios", "--wait", "0", "--call", "GetDeviceName", "--call", call)
                self.assertNotEqual(code, 0)
                self.assertEqual(out, "")  # nothing was started
                self.assertEqual(len(err.splitlines()), 1, err)
                for word in words:
                    self.assertIn(word, err)


if __name__ == "__main__":
    unittest.main()
