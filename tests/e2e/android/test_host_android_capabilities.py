"""Every row of the README's capability table on the default simulated Android phone: the sample host runs each
operation's --help example in one run, from a folder of its own for the examples' relative paths."""
import json
import os
import sys
import unittest

from androidprobe import DEFAULT_SCENARIO, HOST, AndroidTestCase

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import capability_run  # noqa: E402

# What the README states for these examples on the default Android phone where they answer other than 0.
DOCUMENTED = {}
# The deletions and changes whose examples name the phone's own items.
DELETES = ("DeletePhoto", "DeleteMusic", "DeleteVideo", "DeleteEBook", "DeleteRingtone", "DeleteVoiceMemo", "DeleteSMS",
           "DeleteCallhistroy")
CHANGES = ("UpdateBookmark", "UpdateCallhistroy", "UpdateContact", "UpdateContactGroup", "UpdateSMS")


def StoredNotes(scenario):
    """The notes the simulated phone of the scenario keeps (its companion app lists them to no host)."""
    with open(os.path.join(scenario, "personal.json"), encoding="utf-8") as f:
        return json.load(f).get("notes", [])


class HostAndroidCapabilitiesTest(AndroidTestCase):
    def test_every_operation_answers_as_the_capability_table_says(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")
        table = capability_run.Table()
        examples = capability_run.Examples(HOST, capability_run.ANDROID)
        calls = capability_run.Calls(examples, table, capability_run.ANDROID)
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)
        scenario = self.Scenario()
        host = self.HostOnPhone(scenario, calls, wait=240, cwd=cwd, options=["--until-done"])
        lines = host.finish(timeout=300)
        documented = dict(capability_run.ReadmeListings("android", examples), **DOCUMENTED)
        capability_run.Check(self, lines, calls, table, capability_run.ANDROID, documented)
        capability_run.CheckDeletes(self, lines, calls, DELETES)
        capability_run.CheckChanges(self, lines, calls, CHANGES)
        capability_run.CheckStored(self, calls, "UpdateNotes", "DeleteNotes", StoredNotes(DEFAULT_SCENARIO),
                                   StoredNotes(scenario))
        self.assertTrue(os.path.isdir(os.path.join(cwd, "backup")), "the examples' paths are the host's folder's")
        self.assertTrue(os.path.isfile(os.path.join(cwd, "com.zentrova.orlinde.apk")), "BackupApp wrote the app's file")
        capability_run.CheckBackupReads(self, HOST, "android", cwd, self.env)


if __name__ == "__main__":
    unittest.main()
