#!/usr/bin/env python3
"""Times plistlib reading a binary property list and writing it back: best of ROUNDS.

usage: plistlib_peer.py FILE ROUNDS
prints: read SECONDS write SECONDS bytes WRITTEN peak_kib KIB
"""
import plistlib
import resource
import sys
import time


def main():
    path, rounds = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = f.read()
    best_read = best_write = float("inf")
    written = 0
    for _ in range(rounds):
        start = time.perf_counter()
        value = plistlib.loads(data)
        best_read = min(best_read, time.perf_counter() - start)
        start = time.perf_counter()
        out = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
        best_write = min(best_write, time.perf_counter() - start)
        written = len(out)
        del value, out
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"read {best_read:.6f} write {best_write:.6f} bytes {written} peak_kib {peak}")


if __name__ == "__main__":
    main()
