#!/usr/bin/env python3
"""Runs a command in a private network namespace with loopback up, or directly where namespaces are unavailable."""
import os
import shutil
import subprocess
import sys


def main():
    argv = sys.argv[1:]
    if shutil.which("unshare") and shutil.which("ip") and os.environ.get("IOS_SIM_NETNS") != "0":
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode == 0:
            script = 'ip link set lo up && exec "$@"'
            os.execvp("unshare", ["unshare", "-n", "sh", "-c", script, "sh"] + argv)
    os.execvp(argv[0], argv)


if __name__ == "__main__":
    main()
