"""A newcomer's run of the README: every `scripts/demo` command of its Commands section runs against the
simulated phones and gives what the README says: exit status 0, nothing but JSON lines, every call answering 0.
The build folder comes from TAVRO_BUILD_DIR (the tests' own build)."""
import json
import os
import shlex
import subprocess
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def DemoCommands():
    """The README's scripts/demo command lines (continuation lines joined), as argument lists."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Commands", 1)[1].split("\n## ", 1)[0]
    commands, current = [], ""
    for line in section.splitlines():
        if not line.startswith("    "):
            continue
        current += line.strip()
        if current.endswith("\\"):
            current = current[:-1] + " "
            continue
        if current.startswith("scripts/demo"):
            commands.append(shlex.split(current))
        current = ""
    return commands


class ReadmeTest(unittest.TestCase):
    def test_every_demo_command_of_the_readme(self):
        commands = DemoCommands()
        self.assertGreaterEqual(len(commands), 4)
        for argv in commands:
            with self.subTest(" ".join(argv)):
                run = subprocess.run(["bash"] + argv, cwd=ROOT, capture_output=True, text=True, timeout=600)
                self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                lines = [json.loads(line) for line in run.stdout.splitlines()]
                calls = [line for line in lines if "call" in line and "code" in line]
                self.assertTrue(calls, run.stdout)
                self.assertEqual([line for line in calls if line["code"] != 0], [])
                # What a command imports shows in the listing that follows it (paths without their leading "/").
                for imported, listing in (("ImportMusic", "GetMusic"), ("ImportVideo", "GetVideo")):
                    paths = [r["Path"].lstrip("/") for line in calls if line["call"] == imported
                             for r in line.get("result", [])]
                    listed = [r["Path"].lstrip("/") for line in lines if line.get("call") == listing
                              for r in line.get("list", [])]
                    self.assertTrue(set(paths) <= set(listed), (imported, paths, listed))
                asked = [argv[i + 1].split("=", 1)[0] for i, word in enumerate(argv) if word == "--call"]
                self.assertEqual(sorted(set(line["call"] for line in calls)), sorted(set(asked or
                                 [line["call"] for line in calls])))


if __name__ == "__main__":
    unittest.main()
