"""com.apple.springboardservices: icon layout, app icons and the screen orientation.

Scenario data (Services "SpringBoard"): "IconState", the layout answered to getIconState (by default the dock and
one page holding the scenario's apps); "PNGReply", a reply sent to both PNG commands in place of the picture.
The pictures are "icon.png" and "wallpaper.png" of the scenario folder, else generated ones that are not square
(an icon of 60 x 40, a wallpaper of 64 x 96)."""
import os

from .. import services
from ..picture import png


def default_icon_state(phone):
    apps = os.path.join(phone.scenario.folder, "apps")
    page = [{"displayIdentifier": name, "bundleIdentifier": name, "displayName": name.rsplit(".", 1)[-1]}
            for name in (sorted(os.listdir(apps)) if os.path.isdir(apps) else [])]
    dock = [{"displayIdentifier": "com.apple.mobilephone", "bundleIdentifier": "com.apple.mobilephone",
             "displayName": "Phone"}]
    return [dock, page]


def scenario_png(phone, name, width, height, rgb):
    path = os.path.join(phone.scenario.folder, name)
    if os.path.isfile(path):
        with open(path, "rb") as f:
            return f.read()
    return png(width, height, rgb)


class SpringBoard(services.PlistService):
    binary_replies = True

    def Handle(self, message):
        command = message.get("command") if isinstance(message, dict) else None
        if command == "getIconState":
            config = self.phone.scenario.services.get("SpringBoard", {})
            self.Send(config.get("IconState", default_icon_state(self.phone)))
        elif command in ("getIconPNGData", "getHomeScreenWallpaperPNGData"):
            config = self.phone.scenario.services.get("SpringBoard", {})
            if "PNGReply" in config:
                self.Send(config["PNGReply"])
            elif command == "getIconPNGData":
                self.Send({"pngData": scenario_png(self.phone, "icon.png", 60, 40, (40, 120, 200))})
            else:
                self.Send({"pngData": scenario_png(self.phone, "wallpaper.png", 64, 96, (200, 80, 30))})
        elif command == "getInterfaceOrientation":
            self.Send({"interfaceOrientation": 1})
        else:
            return False  # the phone drops requests it does not know
        return None


services.register("com.apple.springboardservices", SpringBoard.Serve)
