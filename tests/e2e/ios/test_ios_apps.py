"""A device's apps against a simulated iPhone's installation proxy: listings and their signing kinds, installs with
progress, removals and archives, and what each failure answers."""
import io
import json
import os
import plistlib
import shutil
import zipfile

from iosprobe import DeviceTestCase

UDID = "00008030-000A11B22C33F1C0"
PROXY = "com.apple.mobile.installation_proxy"
STORE = "Apple iPhone OS Application Signing"
DEVELOPER = "iPhone Developer: Sim"
GIB = 1024 ** 3
APPS = {"com.example.a": {"/Documents/a.txt": "A"}, "com.example.b": {"/Documents/": None},
        "com.example.c": {"/Library/": None}}


def Items(*items):
    return json.dumps([dict(i) for i in items], separators=(",", ":"))


def Package(bundle_id, name="Sim"):
    """A package whose Info.plist names the app, with one more file in the app."""
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w") as package:
        package.writestr("Payload/%s.app/Info.plist" % name, plistlib.dumps(
            {"CFBundleIdentifier": bundle_id, "CFBundleDisplayName": name, "CFBundleVersion": "7",
             "CFBundleShortVersionString": "7.0"}))
        package.writestr("Payload/%s.app/%s" % (name, name), b"binary of " + bundle_id.encode())
    return data.getvalue()


class AppsTest(DeviceTestCase):
    def Connected(self, version="9.3.5", apps=None, services=None, flags=None):
        shutil.rmtree(os.path.join(self.tmp, UDID), ignore_errors=True)  # a phone made again starts afresh
        self.phone = self.AddPhone(UDID, values={"ProductVersion": version}, apps=APPS if apps is None else apps,
                                   files={"/PublicStaging/": None}, services=services or {},
                                   flags=dict({"Paired": True}, **(flags or {})))
        self.probe = self.Probe(UDID)
        self.assertEqual(self.probe("connect"), {"connect": 0})
        return self.probe

    def Requests(self, command=None):
        return [m for m in self.phone.Requests(PROXY) if command is None or m.get("Command") == command]

    def test_listing_batches_and_how_it_ends(self):
        rows = [  # Browse answers, code, apps listed
            (None, 0, ["com.example.a", "com.example.b", "com.example.c"]),
            (["page", {"Error": "APIInternalError"}], 3003, ["com.example.a", "com.example.b"]),
            (["page", ["not", "a", "dictionary"]], 3002, ["com.example.a", "com.example.b"]),
            (["page", "complete-with-page"], 0, ["com.example.a", "com.example.b"]),
        ]
        for script, code, listed in rows:
            with self.subTest(script=script):
                probe = self.Connected(services={"Browse": script} if script else {})
                answer = probe("applist", 0)
                self.assertEqual((answer["rc"], [a["ID"] for a in answer["apps"]]), (code, listed))
                # The device's listing answers the same code, and hands back a list only on success.
                apps = probe("apps", 0, "mine")
                self.assertEqual(apps["rc"], code)
                self.assertEqual(apps.get("list") is not None, code == 0)
                self.sim.Remove(UDID)
                probe.close()

    def test_fields_names_versions_and_sizes(self):
        services = {"Apps": {"com.example.a": {"CFBundleDisplayName": "", "CFBundleName": "Fallback",
                                               "CFBundleVersion": "2.1", "StaticDiskUsage": 200},
                             "com.example.b": {"Without": ["CFBundleDisplayName", "CFBundleName"],
                                               "CFBundleVersion": "v3", "StaticDiskUsage": 60000},
                             "com.example.c": {"CFBundleVersion": "345", "StaticDiskUsage": 5 * GIB}},
                    "SystemApps": {"com.apple.mobilesafari": {"CFBundleDisplayName": "Safari",
                                                              "StaticDiskUsage": 3000000}}}
        probe = self.Connected(services=services)
        answer = probe("applist", 1)
        self.assertEqual(answer["rc"], 0)
        rows = [(a["ID"], a["ShowName"], a["Vercode"], a["Size"], a["AppType"]) for a in answer["apps"]]
        self.assertEqual(rows, [("com.example.a", "Fallback", 2, 200, 2), ("com.example.b", "", 0, 60000, 2),
                                ("com.example.c", "c", 345, 5 * GIB, 2),
                                ("com.apple.mobilesafari", "Safari", 1, 3000000, 1)])
        self.assertEqual(len(self.Requests("Browse")[-1]["ClientOptions"]["ReturnAttributes"]), 12)
        # Without sizes: 10 names asked, and the phone then sends no disk usage.
        answer = probe("applist", 0)
        self.assertEqual([a["Size"] for a in answer["apps"]], [0, 0, 0, 0])
        self.assertEqual(self.Requests("Browse")[-1]["ClientOptions"],
                         {"ReturnAttributes": ["CFBundleIdentifier", "CFBundleName", "CFBundleDisplayName",
                                               "CFBundleVersion", "CFBundleShortVersionString", "UIFileSharingEnabled",
                                               "Path", "ApplicationType", "ApplicationDSID", "SignerIdentity"]})
        # The device lists user apps with a name only, all 64 bits of their sizes kept.
        listed = probe("apps", 1, "mine")
        self.assertEqual((listed["rc"], listed["user"]), (0, "mine"))
        self.assertEqual([(a["PackageName"], a["Size"]) for a in listed["list"]],
                         [("com.example.a", 200), ("com.example.c", 5 * GIB)])

    def test_signing_kinds_by_version(self):
        # bundle id -> attributes, and (ShareDocument, SignKind) on iOS 8.3 and later
        table = {
            "com.example.dev": ({"SignerIdentity": DEVELOPER, "Without": ["ApplicationDSID"]}, (True, 1)),
            "com.example.dev0": ({"SignerIdentity": DEVELOPER, "ApplicationDSID": 0}, (True, 1)),
            "com.example.store": ({"SignerIdentity": STORE, "ApplicationDSID": 1 << 32}, (False, 0)),
            "com.example.unsigned": ({"Without": ["SignerIdentity"]}, (False, 2)),
            "com.example.storenoid": ({"SignerIdentity": STORE, "ApplicationDSID": 0}, (False, 2)),
            "com.example.otherid": ({"SignerIdentity": DEVELOPER, "ApplicationDSID": 7}, (False, 2)),
            "com.example.shares": ({"SignerIdentity": DEVELOPER, "ApplicationDSID": 0,
                                    "UIFileSharingEnabled": True}, (True, 0)),
            "com.example.sharesint": ({"UIFileSharingEnabled": 1}, (True, 0)),
            "com.example.sharesnot": ({"UIFileSharingEnabled": 0, "SignerIdentity": DEVELOPER,
                                       "ApplicationDSID": 0}, (True, 1)),
        }
        system = {"com.apple.system": {"UIFileSharingEnabled": False, "SignerIdentity": DEVELOPER,
                                       "ApplicationDSID": 0}}
        for version, older in (("8.2", True), ("8.3", False)):
            with self.subTest(version=version):
                probe = self.Connected(version, apps={bundle: {} for bundle in table},
                                       services={"Apps": {b: a for b, (a, _) in table.items()}, "SystemApps": system})
                kinds = {a["ID"]: (a["ShareDocument"], a["SignKind"]) for a in probe("applist", 0)["apps"]}
                expected = {b: (True, 0) if older else k for b, (_, k) in table.items()}
                expected["com.apple.system"] = (True, 0) if older else (False, 0)
                self.assertEqual(kinds, expected)
                self.sim.Remove(UDID)
                probe.close()

    def test_installs_report_and_answer_the_last_failure(self):
        probe = self.Connected(services={"InstallErrors": {"com.example.refused": "PackageInspectionFailed"}})
        first, third = self.Local("one.ipa", Package("com.example.one")), self.Local("three.ipa", Package("com.example.three"))
        answer = probe("appinstall", Items({"Path": first, "Param": "p1"}, {"Path": self.Local("none.ipa"), "Param": "p2"},
                                           {"Path": third, "Param": "p3"}))
        # The missing package is not asked for; the later app's reports go on from base 200.
        self.assertEqual(answer["rc"], 100)
        self.assertEqual(answer["progress"], [[3, 1, "p1", 300, p] for p in (10, 40, 90)] +
                         [[3, 3, "p3", 300, 200 + p] for p in (10, 40, 90)])
        self.assertEqual([m["PackagePath"] for m in self.Requests("Upgrade")], ["/PublicStaging/tmp.ipa"] * 2)
        listed = [a["PackageName"] for a in probe("apps", 0, "-")["list"]]
        self.assertIn("com.example.one", listed)
        self.assertIn("com.example.three", listed)
        self.assertTrue(os.path.isfile(os.path.join(self.phone.root, "PublicStaging", "tmp.ipa")))
        # The second of two at 40 %: (2, 2, its text, 200, 140).
        self.phone.scenario.services["InstallPercents"] = [40]
        answer = probe("appinstall", Items({"Path": first, "Param": "x"}, {"Path": third, "Param": "y"}))
        self.assertEqual((answer["rc"], answer["progress"]), (0, [[2, 1, "x", 200, 40], [2, 2, "y", 200, 140]]))
        # Each refusal word has its code; the last failing app's counts.
        rows = [("ApplicationVerificationFailed", 6009), ("PackageInspectionFailed", 6010),
                ("PackageExtractionFailed", 6011), ("SomethingElse", 3003)]
        refused = self.Local("refused.ipa", Package("com.example.refused"))
        for word, code in rows:
            with self.subTest(word):
                self.phone.scenario.services["InstallErrors"] = {"com.example.refused": word}
                self.assertEqual(probe("appinstall", Items({"Path": refused}, {"Path": first}))["rc"], code)
        self.phone.scenario.services["InstallErrors"] = {"com.example.refused": "PackageInspectionFailed",
                                                          "com.example.three": "ApplicationVerificationFailed"}
        self.assertEqual(probe("appinstall", Items({"Path": refused}, {"Path": third}))["rc"], 6009)
        # A phone that hangs up: that app's reply is missing (3002), the next one's request cannot be sent (3001).
        self.phone.scenario.services["InstallErrors"] = {"com.example.refused": "hangup"}
        self.assertEqual(probe("appinstall", Items({"Path": first}, {"Path": refused}))["rc"], 3002)
        self.assertEqual(probe("appinstall", Items({"Path": refused}, {"Path": first}))["rc"], 3001)
        # Empty lists start and close the proxy and send nothing.
        before = len(self.Requests())
        self.assertEqual(probe("appinstall", "[]"), {"rc": 0, "progress": []})
        self.assertEqual(len(self.Requests()), before)

    def test_uninstalls_report_before_each_app(self):
        probe = self.Connected(services={"UninstallErrors": {"com.example.b": "APIInternalError"}})
        answer = probe("appuninstall", Items({"ID": "com.example.a", "Param": "first"},
                                             {"ID": "com.example.b", "Param": "second"},
                                             {"ID": "../com.example.c", "Param": "third"}))
        self.assertEqual(answer["progress"], [[3, 1, "first", 0, 0], [3, 2, "second", 0, 0], [3, 3, "third", 0, 0]])
        self.assertEqual(answer["rc"], 2)  # the last failure: an identifier that is no bundle identifier
        self.assertEqual([m["ApplicationIdentifier"] for m in self.Requests("Uninstall")],
                         ["com.example.a", "com.example.b"])
        self.assertFalse(os.path.exists(os.path.join(self.phone.scenario.folder, "apps", "com.example.a")))
        self.assertTrue(os.path.isdir(os.path.join(self.phone.scenario.folder, "apps", "com.example.c")))
        self.assertEqual(probe("appuninstall", Items({"ID": "com.example.b"}, {"ID": "com.example.c"}))["rc"], 3003)
        self.assertNotIn("com.example.c", [a["PackageName"] for a in probe("apps", 0, "-")["list"]])

    def test_archives(self):
        probe = self.Connected(services={"ArchiveErrors": {"com.example.b": "ArchiveFailed"}})
        targets = [self.Local(name + ".zip") for name in ("a", "b", "c")]
        items = Items(*({"ID": "com.example." + n, "Path": t} for n, t in zip("abc", targets)))
        started = self.phone.started_services.count(PROXY)
        answer = probe("appbackup", 1, "-", items)
        self.assertEqual(answer, {"rc": 3003, "progress": []})
        self.assertEqual(self.phone.started_services.count(PROXY), started + 1)  # one connection for all
        # A remove-archive request before every archive request; SkipUninstall is the integer 1.
        log = [(m["Command"], m["ApplicationIdentifier"]) for m in self.Requests() if m["Command"] != "Browse"]
        self.assertEqual(log, [(c, "com.example." + n) for n in "abc" for c in ("RemoveArchive", "Archive")])
        for request in self.Requests("Archive"):
            skip = request["ClientOptions"]["SkipUninstall"]
            self.assertEqual((type(skip), skip, request["ClientOptions"]["ArchiveType"]), (int, 1, "AlL"))
        # The refused archive is not copied; the others hold the app's whole container.
        self.assertFalse(os.path.exists(targets[1]))
        with zipfile.ZipFile(targets[0]) as archive:
            self.assertEqual(archive.read("Documents/a.txt"), b"A")
        # A copy that cannot be written answers its code.
        missing = Items({"ID": "com.example.a", "Path": self.Local("no/such/a.zip")})
        self.assertEqual(probe("appbackup", 1, "-", missing)["rc"], 102)
        # Kind 0 archives the application only.
        app = self.Local("app.ipa", Package("com.example.new", "New"))
        self.assertEqual(probe("appinstall", Items({"Path": app}))["rc"], 0)
        only = self.Local("new.zip")
        self.assertEqual(probe("appbackup", 0, "-", Items({"ID": "com.example.new", "Path": only}))["rc"], 0)
        self.assertEqual(self.Requests("Archive")[-1]["ClientOptions"]["ArchiveType"], "ApplicationOnly")
        with zipfile.ZipFile(only) as archive:
            self.assertEqual(sorted(archive.namelist()), ["New.app/Info.plist", "New.app/New"])
        # Cancelled before the first app: nothing asked; after the first: that one is copied.
        before = len(self.Requests())
        self.assertEqual(probe("appbackup", 1, "now", items), {"rc": 1, "progress": []})
        self.assertEqual(len(self.Requests()), before)
        os.remove(targets[0])
        self.assertEqual(probe("appbackup", 1, targets[0], items)["rc"], 1)
        self.assertTrue(zipfile.is_zipfile(targets[0]))
        # The probe cancels once it sees the first copy, so the second app's request may already have gone.
        archives = len(self.Requests("Archive"))
        self.assertIn(archives, (6, 7))
        # An identifier that could name another phone path fails its item before any request.
        bad = probe("appbackup", 1, "-", Items({"ID": "../../etc", "Path": self.Local("x.zip")}))
        self.assertEqual(bad["rc"], 2)
        self.assertEqual(len(self.Requests("RemoveArchive")), archives)

    def test_requests_that_are_not_json_and_a_proxy_that_does_not_start(self):
        probe = self.Connected()
        started = self.phone.started_services.count(PROXY)
        for command in ("appinstall", "appuninstall"):
            self.assertEqual(probe(command, "not json"), {"rc": 2, "progress": []})
        self.assertEqual(probe("appbackup", 1, "-", "[{"), {"rc": 2, "progress": []})
        self.assertEqual(self.phone.started_services.count(PROXY), started)
        self.sim.Remove(UDID)
        probe.close()
        probe = self.Connected(flags={"DisabledServices": [PROXY]})
        self.assertEqual(probe("apps", 0, "-"), {"rc": 3000})
        self.assertEqual(probe("applist", 0)["rc"], 3000)
        for command in ("appinstall", "appuninstall"):
            self.assertEqual(probe(command, Items({"ID": "com.example.a"}))["rc"], 3000)
        self.assertEqual(probe("appbackup", 1, "-", Items({"ID": "com.example.a"}))["rc"], 3000)

    def test_container_opener_uses_the_listing(self):
        probe = self.Connected(services={"Apps": {"com.example.c": {"SignerIdentity": DEVELOPER,
                                                                    "ApplicationDSID": 0}}})
        self.assertEqual(probe("apps", 0, "-")["rc"], 0)
        self.assertEqual(probe("vend", "com.example.c"), {"rc": 0, "list": ["Library"]})
        self.assertEqual(probe("vend", "com.example.a"), {"rc": 0, "list": ["Documents"]})
        self.assertEqual([m["Command"] for m in self.phone.Requests("com.apple.mobile.house_arrest")],
                         ["VendContainer", "VendDocuments"])
        self.assertEqual(len(self.Requests("Browse")), 1)


if __name__ == "__main__":
    import unittest
    unittest.main()
