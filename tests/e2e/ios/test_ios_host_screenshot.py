"""The sample host against a simulated iPhone (developer image mounted) whose screenshots come as TIFF pictures:
the host's PNG path gets a PNG of the same size and pixels."""
import json
import os
import plistlib
import shutil
import struct
import subprocess

from iosprobe import Host, NeedsHost, SimTestCase

SCENARIO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios", "scenarios",
                        "tiff_screenshot")


def rgb_pixels(path):
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                          check=True, capture_output=True).stdout


class HostScreenshotTest(NeedsHost, SimTestCase):
    def test_a_tiff_screenshot_reaches_the_host_as_png(self):
        folder = os.path.join(self.tmp, "phone")
        shutil.copytree(SCENARIO, folder)
        with open(os.path.join(folder, "phone.plist"), "rb") as f:
            udid = plistlib.load(f)["UDID"]
        sent = os.path.join(folder, "screenshot.tiff")
        with open(sent, "rb") as f:
            self.assertEqual(f.read(4), b"II*\0")
        picture = os.path.join(self.tmp, "screen.png")
        host = Host.Connecting(self, "GetScreenShortcut=" + json.dumps({"picture": picture}))
        self.sim.AddPhone(folder)
        self.assertEqual(host.Next({"event": "attached"})["id"], udid)
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        shot = host.Next({"call": "GetScreenShortcut"})
        self.assertEqual(shot["code"], 0)
        with open(picture, "rb") as f:
            data = f.read()
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(struct.unpack(">II", data[16:24]), (320, 480))
        self.assertEqual(rgb_pixels(picture), rgb_pixels(sent))
        # Nothing of the conversion is left beside the picture.
        self.assertEqual([n for n in os.listdir(self.tmp) if n.startswith("screen")], ["screen.png"])
