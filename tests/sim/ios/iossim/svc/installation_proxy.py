"""com.apple.mobile.installation_proxy: lists, installs, removes and archives the scenario's apps.

User apps are the folders apps/<bundle id>/ (their containers); replies are binary property lists, so integers
keep their widths (1 to 8 bytes, by value). Scenario data (Services):
- "Apps": bundle identifier -> attributes merged over the defaults (a store app: "SignerIdentity" "Apple iPhone OS
  Application Signing", a non-zero "ApplicationDSID", no file sharing); "Without": names of attributes it lacks;
- "SystemApps": bundle identifier -> attributes of system apps (listed after the user apps, without containers);
- "Browse": the answers of a Browse, in order: "page" (the next batch of apps), "complete" (Status "Complete"),
  "complete-with-page" ("Complete" carrying the next batch), or any other value sent as it is (an "Error"
  dictionary, something that is not a dictionary); the default is every page, then "complete";
- "InstallErrors", "UninstallErrors", "ArchiveErrors": bundle identifier -> the "Error" word that request answers
  ("hangup": the phone closes the connection instead of answering);
- "InstallPercents", "ArchivePercents": the "PercentComplete" values of the phase replies ([10, 40, 90], [20, 60]).

"Upgrade" reads the staged package at its "PackagePath" in the phone's files: a zip holding Payload/<Name>.app/
with an Info.plist that names the app, which is then added (its files in its container, installed for development).
"Archive" writes /ApplicationArchives/<id>.zip in the phone's files: the whole container ("ArchiveType" "AlL"), or
only its <Name>.app folders; "RemoveArchive" removes it."""
import io
import os
import plistlib
import shutil
import zipfile

from .. import services

PAGE = 2  # apps per BrowsingApplications answer
STORE_SIGNER = "Apple iPhone OS Application Signing"
DEVELOPER_SIGNER = "iPhone Developer: Sim"
ARCHIVES = "ApplicationArchives"
INSTALL_PERCENTS = [10, 40, 90]
ARCHIVE_PERCENTS = [20, 60]


def app_list(phone):
    """Every app's full attributes: user apps by their folders, then system apps."""
    folder = os.path.join(phone.scenario.folder, "apps")
    config = phone.scenario.services.get("Apps", {})
    apps = []
    for bundle_id in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        app = {"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": bundle_id.rsplit(".", 1)[-1],
               "CFBundleName": bundle_id.rsplit(".", 1)[-1], "CFBundleVersion": "1.0",
               "CFBundleShortVersionString": "1.0", "ApplicationType": "User", "Path": "/var/containers/" + bundle_id,
               "SignerIdentity": STORE_SIGNER, "ApplicationDSID": 1000001, "UIFileSharingEnabled": False,
               "StaticDiskUsage": 4096, "DynamicDiskUsage": 1024}
        app.update(config.get(bundle_id, {}))
        apps.append(app)
    for bundle_id, attributes in sorted(phone.scenario.services.get("SystemApps", {}).items()):
        app = {"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": bundle_id.rsplit(".", 1)[-1],
               "CFBundleVersion": "1.0", "ApplicationType": "System", "Path": "/Applications/" + bundle_id}
        app.update(attributes)
        apps.append(app)
    # "Without" names attributes the app does not have.
    return [{k: v for k, v in app.items() if k != "Without" and k not in app.get("Without", [])} for app in apps]


def read_package(data):
    """The Info.plist of Payload/<Name>.app/ in a package and its files below Payload/; None when it is none."""
    try:
        package = zipfile.ZipFile(io.BytesIO(data))
        names = package.namelist()
        infos = [n for n in names if n.startswith("Payload/") and n.count("/") == 2 and n.endswith(".app/Info.plist")]
        if not infos:
            return None
        info = plistlib.loads(package.read(infos[0]))
        files = {n[len("Payload/"):]: package.read(n) for n in names
                 if n.startswith("Payload/") and not n.endswith("/") and ".." not in n.split("/")}
        return info, files
    except (zipfile.BadZipFile, plistlib.InvalidFileException, ValueError, KeyError):
        return None


class InstallationProxy(services.PlistService):
    binary_replies = True

    def Config(self, key, default=None):
        return self.phone.scenario.services.get(key, default)

    def Handle(self, message):
        command = message.get("Command") if isinstance(message, dict) else None
        handler = {"Browse": self.Browse, "Upgrade": self.Upgrade, "Install": self.Upgrade,
                   "Uninstall": self.Uninstall, "Archive": self.Archive,
                   "RemoveArchive": self.RemoveArchive}.get(command)
        if handler is None:
            self.Send({"Error": "UnknownCommand"})
            return None
        return handler(message)

    def Browse(self, message):
        options = message.get("ClientOptions", {})
        wanted = options.get("ReturnAttributes") if isinstance(options, dict) else None
        apps = app_list(self.phone)
        if isinstance(wanted, list):
            apps = [{k: v for k, v in app.items() if k in wanted} for app in apps]
        pages = [apps[start:start + PAGE] for start in range(0, len(apps), PAGE)]
        script = self.Config("Browse") or ["page"] * len(pages) + ["complete"]
        sent = 0
        for step in script:
            if step in ("page", "complete-with-page"):
                page = pages[sent] if sent < len(pages) else []
                self.Send({"Status": "Complete" if step != "page" else "BrowsingApplications",
                           "CurrentIndex": sent * PAGE, "CurrentAmount": len(page), "Total": len(apps),
                           "CurrentList": page})
                sent += 1
            elif step == "complete":
                self.Send({"Status": "Complete"})
            else:
                self.Send(step)

    def InterPhases(self, key, default, phase):
        for percent in self.Config(key, default):
            self.Send({"Status": phase, "PercentComplete": percent})

    def Upgrade(self, message):
        path = message.get("PackagePath")
        staged = os.path.join(self.phone.root, path.lstrip("/")) if isinstance(path, str) and ".." not in path else ""
        try:
            with open(staged, "rb") as f:
                package = read_package(f.read())
        except OSError:
            self.Send({"Error": "PackageExtractionFailed"})
            return
        if package is None:
            self.Send({"Error": "PackageInspectionFailed"})
            return
        info, files = package
        bundle_id = info.get("CFBundleIdentifier")
        if not self.InterValidId(bundle_id):
            self.Send({"Error": "PackageInspectionFailed"})
            return
        self.InterPhases("InstallPercents", INSTALL_PERCENTS, "InstallingApplication")
        error = self.Config("InstallErrors", {}).get(bundle_id)
        if error:
            return self.InterRefuse(error)
        folder = os.path.join(self.phone.scenario.folder, "apps", bundle_id)
        shutil.rmtree(folder, ignore_errors=True)
        for name, data in files.items():
            target = os.path.join(folder, name)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data)
        attributes = {k: info[k] for k in ("CFBundleName", "CFBundleDisplayName", "CFBundleVersion",
                                           "CFBundleShortVersionString") if k in info}
        attributes.update({"SignerIdentity": DEVELOPER_SIGNER, "ApplicationDSID": 0,
                           "StaticDiskUsage": sum(len(d) for d in files.values())})
        self.phone.scenario.services.setdefault("Apps", {})[bundle_id] = attributes
        self.Send({"Status": "Complete"})

    def InterRefuse(self, error):
        """Answers the error word; False (the connection ends) for "hangup"."""
        if error == "hangup":
            return False
        self.Send({"Error": error})
        return None

    @staticmethod
    def InterValidId(bundle_id):
        return isinstance(bundle_id, str) and bundle_id not in ("", ".", "..") and "/" not in bundle_id

    def Uninstall(self, message):
        bundle_id = message.get("ApplicationIdentifier")
        error = self.Config("UninstallErrors", {}).get(bundle_id)
        if error:
            return self.InterRefuse(error)
        folder = self.phone.AppFolder(bundle_id)
        if folder is not None:
            self.Send({"Status": "RemovingApplication", "PercentComplete": 50})
            shutil.rmtree(folder)
            self.phone.scenario.services.get("Apps", {}).pop(bundle_id, None)
        self.Send({"Status": "Complete"})

    def InterArchivePath(self, bundle_id):
        return os.path.join(self.phone.root, ARCHIVES, bundle_id + ".zip")

    def Archive(self, message):
        bundle_id = message.get("ApplicationIdentifier")
        options = message.get("ClientOptions", {})
        whole = isinstance(options, dict) and options.get("ArchiveType") == "AlL"
        error = self.Config("ArchiveErrors", {}).get(bundle_id)
        folder = self.phone.AppFolder(bundle_id)
        if error or folder is None:
            return self.InterRefuse(error or "ApplicationLookupFailed")
        self.InterPhases("ArchivePercents", ARCHIVE_PERCENTS, "ArchivingApplication")
        target = self.InterArchivePath(bundle_id)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with zipfile.ZipFile(target, "w") as archive:
            for top, _, names in os.walk(folder):
                for name in names:
                    relative = os.path.relpath(os.path.join(top, name), folder)
                    if whole or relative.split(os.sep, 1)[0].endswith(".app"):
                        archive.write(os.path.join(top, name), relative)
        self.Send({"Status": "Complete"})

    def RemoveArchive(self, message):
        bundle_id = message.get("ApplicationIdentifier")
        if self.InterValidId(bundle_id) and os.path.exists(self.InterArchivePath(bundle_id)):
            os.remove(self.InterArchivePath(bundle_id))
        self.Send({"Status": "Complete"})


services.register("com.apple.mobile.installation_proxy", InstallationProxy.Serve)
