"""com.apple.mobile.house_arrest: vends an app's container or its Documents folder, then speaks AFC on it.

From iOS 8.3 only apps installed for development (installation_proxy attributes: a signer other than the store's
and "ApplicationDSID" 0) are vended whole. Scenario data (Services "HouseArrest"): "Preamble", dictionaries sent
before the answer."""
import os

from .. import services
from .afc import AfcConnection
from .installation_proxy import STORE_SIGNER, app_list

# iOS 8.3 stopped vending the whole container of store apps.
CONTAINER_LIMIT = (8, 3)


class HouseArrest(services.PlistService):
    def InterDevelopmentApp(self, bundle_id):
        return any(app["CFBundleIdentifier"] == bundle_id and app.get("SignerIdentity") != STORE_SIGNER
                   and app.get("ApplicationDSID") == 0 for app in app_list(self.phone))

    def Handle(self, message):
        if not isinstance(message, dict):
            self.Send({"Error": "InvalidRequest"})
            return False
        config = self.phone.scenario.services.get("HouseArrest", {})
        command, bundle_id = message.get("Command"), message.get("Identifier")
        for extra in config.get("Preamble", []):
            self.Send(extra)
        if command not in ("VendContainer", "VendDocuments"):
            self.Send({"Error": "InvalidCommand"})
            return False
        folder = self.phone.AppFolder(bundle_id)
        if folder is None:
            self.Send({"Error": "ApplicationLookupFailed"})
            return False
        whole = command == "VendContainer"
        refused = not os.path.isdir(os.path.join(folder, "Documents")) if not whole else (
            self.phone.Version() >= CONTAINER_LIMIT and not self.InterDevelopmentApp(bundle_id))
        if refused:
            self.Send({"Error": "InstallationLookupFailed"})
            return False
        self.Send({"Status": "Complete"})
        AfcConnection(self.phone, self.sock, root=folder, visible=None if whole else ["Documents"],
                      where=self.service_name).Run()
        return False


services.register("com.apple.mobile.house_arrest", HouseArrest.Serve)
