"""Runs the mediadb tool and reads its JSON lines."""
import json
import os
import subprocess

MEDIADB = os.environ.get("MEDIADB", "mediadb")


def run(*args, check=True):
    """The tool's exit code and its output lines as JSON objects."""
    done = subprocess.run([MEDIADB, *map(str, args)], capture_output=True, text=True, timeout=120)
    if check and done.returncode != 0:
        raise AssertionError(f"mediadb {' '.join(map(str, args))} exited {done.returncode}: "
                             f"{done.stdout}{done.stderr}")
    return done.returncode, [json.loads(line) for line in done.stdout.splitlines() if line.strip()]
