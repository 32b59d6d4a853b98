"""Every row of the README's capability table on the default simulated iPhone: the sample host runs each
operation's --help example in one run, from a folder of its own for the examples' relative paths."""
import json
import os
import shutil
import subprocess
import sys
import unittest

from iosprobe import HOST, SimTestCase

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import capability_run  # noqa: E402

DEFAULT = os.path.join(HERE, "..", "..", "sim", "ios", "scenarios", "default")
# What the README states for these examples on the default iPhone where they answer other than 0: the capture of
# GetBackSqlite replaces the example folder's backup by its databases alone (a restore of it misses files: 3004).
DOCUMENTED = {"Restore": 3004}
# The deletions and changes whose examples name the phone's own items.
DELETES = ("DeletePhoto", "DeleteMusic", "DeleteVideo", "DeleteEBook", "DeleteVoiceMemo", "DeletePhotoAlbum",
           "DeleteMusicAlbum", "DeleteNotes", "DeleteRingtone")
CHANGES = ("UpdateBookmark", "UpdateContact", "UpdateContactGroup", "UpdateNotes")


class HostCapabilitiesTest(SimTestCase):
    def test_every_operation_answers_as_the_capability_table_says(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")
        phone = os.path.join(self.tmp, "phone")
        shutil.copytree(DEFAULT, phone)
        self.sim.AddPhone(phone)
        table = capability_run.Table()
        examples = capability_run.Examples(HOST)
        calls = capability_run.Calls(examples, table, capability_run.IPHONE)
        cwd = os.path.join(self.tmp, "cwd")
        os.makedirs(cwd)
        args = [word for call in calls for word in ("--call", call)]
        run = subprocess.run([HOST, "--monitor", "ios", "--wait", "240", "--until-done"] + args, cwd=cwd,
                             env=dict(self.env, TMPDIR=self.tmp), capture_output=True, text=True, timeout=300)
        lines = [json.loads(line) for line in run.stdout.splitlines()]
        documented = dict(capability_run.ReadmeListings("ios", examples), **DOCUMENTED)
        capability_run.Check(self, lines, calls, table, capability_run.IPHONE, documented)
        self.assertEqual(run.returncode, capability_run.ExitStatus(lines), run.stderr)
        capability_run.CheckDeletes(self, lines, calls, DELETES)
        capability_run.CheckChanges(self, lines, calls, CHANGES)
        self.assertTrue(os.path.isdir(os.path.join(cwd, "backup")), "the examples' paths are the host's folder's")
        self.assertTrue(os.path.isfile(os.path.join(cwd, "com.example.game.zip")), "BackupApp wrote the app's file")
        capability_run.CheckBackupReads(self, HOST, "ios", cwd, dict(self.env, TMPDIR=self.tmp),
                                        records=("ParseSMSBackupInfo", "ParseCallHisBackupInfo"))


if __name__ == "__main__":
    unittest.main()
