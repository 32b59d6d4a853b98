#!/usr/bin/env python3
"""Writes the stand-in companion app package: a zip holding the manifest (package name and version code) that the
simulated phone reads when it installs it. Fixed entry times keep the bytes the same on every build."""
import sys
import zipfile


def main():
    manifest, target = sys.argv[1], sys.argv[2]
    with open(manifest, "rb") as f:
        data = f.read()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("AndroidManifest.json", date_time=(2026, 1, 1, 0, 0, 0)), data)


if __name__ == "__main__":
    main()
