"""Prints the README's capability table: each host operation on the iPhone and on Android, read from the
sample host's --help and from the device objects' sources (operations that answer 7 by themselves).
Usage: capabilities.py HOST [SOURCE_ROOT]"""
import os
import re
import subprocess
import sys

WORKS = "works"
NOT_YET = "not built yet (answers 7)"
NO_IOS = "no: the iPhone offers no such service (7)"
NO_ANDROID = "no: Android phones have no such data (7)"


def Ops(host):
    """(name, android only) of every device operation the host's --help lists."""
    text = subprocess.run([host, "--help"], capture_output=True, text=True, check=True).stdout
    # The operation lists run from "Device operations" to the first empty line; each list starts with a heading.
    part = text.split("Device operations", 1)[1].split("\n\n", 1)[0]
    ops, android_only = [], False
    for line in part.splitlines():
        if not line.startswith(" "):
            android_only = line.startswith("Operations of Android devices only")
        match = re.match(r"^  ([A-Za-z0-9.]+)(  |$)", line)
        if match:
            ops.append((match.group(1), android_only))
    return ops


def SevenOnly(path, prefix):
    """Names of the methods whose body in the file is only `return <a 7 constant>;`."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return set(re.findall(prefix + r"::(\w+)\([^)]*\)\s*\{\s*return k\w*(?:NotSupported|NotAvailableYet)\w*;\s*\}",
                          text))


def Table(host, root):
    ios = os.path.join(root, "src", "Kelvoro", "IOSDevice")
    ios_no = SevenOnly(os.path.join(ios, "IOSDeviceUnsupported.cpp"), "CIOSDevice")
    stand_ins = os.path.join(ios, "IOSDeviceStandIns.cpp")
    ios_later = SevenOnly(stand_ins, "CIOSDevice") if os.path.exists(stand_ins) else set()
    android_no = set()
    folder = os.path.join(root, "src", "Vestrel", "AndroidDevice")
    for name in sorted(os.listdir(folder)):
        if name.endswith(".cpp"):
            android_no |= SevenOnly(os.path.join(folder, name), "CTavroAndroidDevice")
    lines = ["| operation | iPhone | Android |", "|---|---|---|"]
    for op, android_only in Ops(host):
        base = op.split(".")[-1]
        iphone = "no: an Android operation" if android_only else NO_IOS if base in ios_no else \
            NOT_YET if base in ios_later else WORKS
        android = NO_ANDROID if base in android_no else WORKS
        lines.append("| `%s` | %s | %s |" % (op, iphone, android))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    sys.stdout.write(Table(sys.argv[1], root))
