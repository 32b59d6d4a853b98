"""com.apple.mobile.screenshotr (DeviceLink): offered only while a developer disk image is mounted.

Scenario data: "screenshot.png" (or ".tiff") in the scenario folder is the picture served; else a generated PNG of
the screen size of an iPhone 6s."""
import os

from .. import services
from ..picture import png

DL_VERSION = 300


def screen_picture(phone):
    for name in ("screenshot.png", "screenshot.tiff"):
        path = os.path.join(phone.scenario.folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                return f.read()
    return png(375, 667)


class Screenshotr(services.DeviceLinkService):
    dl_version = (DL_VERSION, 0)

    def HandleMessage(self, kind, message):
        if kind == "DLMessageProcessMessage":
            body = message[1] if len(message) > 1 else None
            if not isinstance(body, dict) or body.get("MessageType") != "ScreenShotRequest":
                return False
            self.Send(["DLMessageProcessMessage", {"MessageType": "ScreenShotReply",
                                                   "ScreenShotData": screen_picture(self.phone)}])
        return None


services.register("com.apple.mobile.screenshotr", Screenshotr.Serve, available=lambda phone: phone.image_mounted)
