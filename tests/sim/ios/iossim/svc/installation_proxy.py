"""com.apple.mobile.installation_proxy: Browse lists the scenario's apps (apps/<bundle id>/).

Scenario data (Services "Apps"): bundle identifier -> attributes merged over the defaults (a store app:
"SignerIdentity" "Apple iPhone OS Application Signing", a non-zero "ApplicationDSID")."""
import os

from .. import services

PAGE = 2  # apps per BrowsingApplications answer
STORE_SIGNER = "Apple iPhone OS Application Signing"


def app_list(phone):
    folder = os.path.join(phone.scenario.folder, "apps")
    config = phone.scenario.services.get("Apps", {})
    apps = []
    for bundle_id in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        app = {"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": bundle_id.rsplit(".", 1)[-1],
               "CFBundleVersion": "1.0", "CFBundleShortVersionString": "1.0", "ApplicationType": "User",
               "SignerIdentity": STORE_SIGNER, "ApplicationDSID": 1000001,
               "UIFileSharingEnabled": True}
        app.update(config.get(bundle_id, {}))
        apps.append(app)
    return apps


class InstallationProxy(services.PlistService):
    def Handle(self, message):
        if not isinstance(message, dict) or message.get("Command") != "Browse":
            self.Send({"Error": "UnknownCommand"})
            return None
        apps = app_list(self.phone)
        for start in range(0, len(apps), PAGE):
            page = apps[start:start + PAGE]
            self.Send({"Status": "BrowsingApplications", "CurrentIndex": start, "CurrentAmount": len(page),
                       "Total": len(apps), "CurrentList": page})
        self.Send({"Status": "Complete"})
        return None


services.register("com.apple.mobile.installation_proxy", InstallationProxy.Serve)
