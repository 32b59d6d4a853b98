"""The sample host's app calls against a simulated iPhone: the user apps with their sizes, installs with progress, an
archive of an installed app and its removal."""
import json
import os
import zipfile

from iosprobe import Host, NeedsHost, SimTestCase
from test_ios_apps import Package

UDID = "00008030-000A11B22C33F1D0"
GIB = 1024 ** 3


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


class HostAppsTest(NeedsHost, SimTestCase):
    def test_list_install_archive_and_remove(self):
        packages = []
        for name in ("one", "two"):
            packages.append(os.path.join(self.tmp, name + ".ipa"))
            with open(packages[-1], "wb") as f:
                f.write(Package("com.example." + name, name.title()))
        archive = os.path.join(self.tmp, "two.zip")
        calls = [Call("GetApp", sizes=1, user="first"),
                 Call("InstallApp", items=[{"Path": p, "Param": "package %d" % i} for i, p in enumerate(packages, 1)]),
                 Call("GetApp", user="second"),
                 Call("BackupApp", kind=1, items=[{"ID": "com.example.two", "Path": archive}]),
                 Call("UninstallApp", items=[{"ID": "com.example.two", "Param": "remove"}]),
                 Call("GetApp", user="third")]
        host = Host.Connecting(self, *calls)
        self.AddPhone(UDID, flags={"Paired": True}, files={"/PublicStaging/": None},
                      apps={"com.example.big": {"/Documents/": None}, "com.example.nameless": {}},
                      services={"Apps": {"com.example.big": {"StaticDiskUsage": 5 * GIB},
                                         "com.example.nameless": {"Without": ["CFBundleDisplayName", "CFBundleName"]}},
                                "SystemApps": {"com.apple.mobilesafari": {"CFBundleDisplayName": "Safari"}}})
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)

        def Listed(user):
            line = host.Next({"call": "GetApp", "user": user})
            self.assertEqual(host.Next({"call": "GetApp"})["code"], 0)
            return {app["PackageName"]: app for app in line["list"]}

        first = Listed("first")
        self.assertEqual(sorted(first), ["com.example.big"])  # no system app, none without a name
        self.assertEqual(first["com.example.big"]["Size"], 5 * GIB)
        reports = []
        while True:
            line = host.Next({"call": "InstallApp"})
            if "progress" not in line:
                break
            reports.append(line["progress"])
        self.assertEqual(line["code"], 0)
        self.assertEqual([(r["kind"], r["step"], r["text"], r["first"], r["second"]) for r in reports],
                         [(2, 1, "package 1", 200, p) for p in (10, 40, 90)] +
                         [(2, 2, "package 2", 200, 100 + p) for p in (10, 40, 90)])
        self.assertIn("com.example.two", Listed("second"))
        self.assertEqual(host.Next({"call": "BackupApp"})["code"], 0)
        with zipfile.ZipFile(archive) as zipped:
            self.assertEqual(zipped.read("Two.app/Two"), b"binary of com.example.two")
        self.assertEqual(host.Next({"call": "UninstallApp"})["progress"]["text"], "remove")
        self.assertEqual(host.Next({"call": "UninstallApp"})["code"], 0)
        self.assertNotIn("com.example.two", Listed("third"))


if __name__ == "__main__":
    import unittest
    unittest.main()
