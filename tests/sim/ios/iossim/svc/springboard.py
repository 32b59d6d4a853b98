"""com.apple.springboardservices: icon layout, app icons and the screen orientation.

Scenario data (Services "SpringBoard"): "IconState", the layout answered to getIconState (by default the dock and
one page holding the scenario's apps)."""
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


class SpringBoard(services.PlistService):
    binary_replies = True

    def Handle(self, message):
        command = message.get("command") if isinstance(message, dict) else None
        if command == "getIconState":
            config = self.phone.scenario.services.get("SpringBoard", {})
            self.Send(config.get("IconState", default_icon_state(self.phone)))
        elif command == "getIconPNGData":
            self.Send({"pngData": png(60, 60)})
        elif command == "getInterfaceOrientation":
            self.Send({"interfaceOrientation": 1})
        else:
            return False  # the phone drops requests it does not know
        return None


services.register("com.apple.springboardservices", SpringBoard.Serve)
