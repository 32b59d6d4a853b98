#!/usr/bin/env python3
"""Starts the simulated iPhones: simulator.py --socket PATH [--scenario DIR ...] [--control PATH]; prints READY when up."""
import argparse
import os
import shutil
import signal
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from iossim import Simulator  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--socket", required=True, help="Unix socket of the fake usbmuxd (USBMUXD_SOCKET_ADDRESS=UNIX:PATH)")
    parser.add_argument("--scenario", action="append", default=[], help="scenario folder of a phone, run on a copy (repeatable)")
    parser.add_argument("--control", help="Unix socket taking control commands (add, attach, detach, post, ...)")
    args = parser.parse_args()

    # The phones run on copies, so what clients write never changes the scenario folders given.
    work = tempfile.mkdtemp(prefix="iossim-run-")
    sim = Simulator(args.socket).Start()
    for index, folder in enumerate(args.scenario):
        copy = os.path.join(work, "%d-%s" % (index, os.path.basename(os.path.normpath(folder))))
        shutil.copytree(folder, copy, symlinks=True)
        sim.AddPhone(copy)
    if args.control:
        sim.ServeControl(args.control)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    print("READY " + args.socket, flush=True)
    # Commands may also come on standard input, one per line.
    def read_stdin():
        for line in sys.stdin:
            print(sim.Command(line), flush=True)
    threading.Thread(target=read_stdin, daemon=True).start()
    done.wait()
    sim.Stop()
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
