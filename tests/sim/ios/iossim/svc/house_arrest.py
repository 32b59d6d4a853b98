"""com.apple.mobile.house_arrest: vends an app's container or its Documents folder, then speaks AFC on it.

Scenario data (Services "HouseArrest"): "ContainerApps", the apps that may be vended whole from iOS 8.3 on (apps
installed for development; earlier versions vend every app whole); "Preamble", dictionaries sent before the answer."""
import os

from .. import services
from .afc import AfcConnection

# iOS 8.3 stopped vending the whole container of store apps.
CONTAINER_LIMIT = (8, 3)


class HouseArrest(services.PlistService):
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
            self.phone.Version() >= CONTAINER_LIMIT and bundle_id not in config.get("ContainerApps", []))
        if refused:
            self.Send({"Error": "InstallationLookupFailed"})
            return False
        self.Send({"Status": "Complete"})
        AfcConnection(self.phone, self.sock, root=folder, visible=None if whole else ["Documents"]).Run()
        return False


services.register("com.apple.mobile.house_arrest", HouseArrest.Serve)
