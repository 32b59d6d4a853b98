"""The companion app's installed apps on the simulated phone.

"msg" commands answered here (an app.json "replies" entry for the command wins):
  13   the installed apps: the scenario's "apps.json", a JSON array of the records the app sends ("PackageName",
       "ShowName", "Ver", "Vercode", "Location", "Size", "AppType" (2 for a user app), "APPPath" (the apk, a file
       in fs/), "ShareDocument")
  19   {"Package"} removes the app: "1", or "0" when there is none
  108  {"Package"} the app's "APPPath" as plain text ("" when there is none)
Uploads of kind 7 install the package they carry: a zip holding "AndroidManifest.json" ({"package",
"versionCode", "versionName", "label"}); the package is stored at "/data/app/<package>/base.apk" in fs/ and the
app added as a user app (replacing one of that package). The shell's "pm" reaches these apps too
(device_services.py). Any other upload of kind 7 answers "400". Every install
and removal is logged to "apps.log" ({"install" or "remove": package}).
"""

import json
import os
import zipfile

from app_media import json_object
from phone_shell import confined, load_json

LIST, UNINSTALL, BACKUP = 13, 19, 108
USER_APP = 2


class AppApps:
    def __init__(self, app):
        self.app = app
        self.root = os.path.realpath(os.path.join(app.scenario, "fs"))

    def path(self):
        return os.path.join(self.app.scenario, "apps.json")

    def apps(self):
        return load_json(self.path(), [])

    def save(self, apps):
        with open(self.path() + ".tmp", "w", encoding="utf-8") as f:
            json.dump(apps, f)
        os.replace(self.path() + ".tmp", self.path())

    def find(self, package):
        return next((a for a in self.apps() if a.get("PackageName") == package), None)

    def remove(self, package):
        """True when an app of the package was there."""
        with self.app.lock:
            apps = self.apps()
            kept = [a for a in apps if a.get("PackageName") != package]
            if len(kept) == len(apps):
                return False
            self.save(kept)
        self.app.log("apps.log", {"remove": package})
        return True

    def moved(self, apk_path, location):
        """The app whose apk is at the phone path now lies on the SD card (1) or in internal storage (0)."""
        with self.app.lock:
            apps = self.apps()
            for app in apps:
                if app.get("APPPath") == apk_path:
                    app["Location"] = location
            self.save(apps)

    def command(self, type_text, data_text):
        """The answer to an app command, or None for other commands."""
        if not type_text.isdigit() or int(type_text) not in (LIST, UNINSTALL, BACKUP):
            return None
        command = int(type_text)
        if command == LIST:
            return json.dumps(self.apps(), sort_keys=True, separators=(",", ":"))
        package = (json_object(data_text) or {}).get("Package")
        if command == UNINSTALL:
            return "1" if self.remove(package) else "0"
        app = self.find(package)
        return app.get("APPPath", "") if app else ""

    def install(self, package_file):
        """Installs an uploaded package file (removed afterwards): "1", or "400" when it is no test package."""
        try:
            with zipfile.ZipFile(package_file) as z:
                manifest = json.loads(z.read("AndroidManifest.json"))
            package, version = manifest["package"], int(manifest["versionCode"])
            if not isinstance(package, str) or not package or "/" in package or package.startswith("."):
                raise ValueError(package)
        except (OSError, zipfile.BadZipFile, KeyError, ValueError, TypeError):
            os.remove(package_file)
            return "400"
        phone_path = "/data/app/%s/base.apk" % package
        local = confined(self.root, phone_path)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        os.replace(package_file, local)
        record = {"APPPath": phone_path, "AppType": USER_APP, "Location": 0, "PackageName": package,
                  "ShareDocument": 0, "ShowName": manifest.get("label", package), "Size": os.path.getsize(local),
                  "Ver": manifest.get("versionName", ""), "Vercode": version}
        with self.app.lock:
            apps = [a for a in self.apps() if a.get("PackageName") != package]
            self.save(apps + [record])
        self.app.log("apps.log", {"install": package})
        return "1"
