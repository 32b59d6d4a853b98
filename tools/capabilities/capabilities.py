"""Prints the README's capability table: each host operation on the iPhone and on Android, read from the
sample host's --help and from the device objects' sources (operations that answer 7, or 0 and do nothing, by
themselves).
Usage: capabilities.py HOST [SOURCE_ROOT]"""
import os
import re
import subprocess
import sys

WORKS = "works"
NOTHING = "answers 0, does nothing (no such data here)"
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


# Bodies that are only `return <a 7 constant>;`, and only `return 0;` (or an empty pointer).
SEVEN = r"return k\w*NotSupported\w*;"
ZERO = r"return (?:0|boost::shared_ptr<\w+>\(\));"


def OnlyReturning(folder, prefix, body):
    """Names of the methods of the folder's sources whose body is only the given return."""
    names = set()
    for name in sorted(os.listdir(folder)):
        if name.endswith(".cpp"):
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                names |= set(re.findall(prefix + r"::(\w+)\([^)]*\)\s*\{\s*" + body + r"\s*\}", f.read()))
    return names


def Table(host, root):
    ios = os.path.join(root, "src", "Kelvoro", "IOSDevice")
    android = os.path.join(root, "src", "Vestrel", "AndroidDevice")
    ios_no, ios_nothing = (OnlyReturning(ios, "CIOSDevice", body) for body in (SEVEN, ZERO))
    android_no, android_nothing = (OnlyReturning(android, "CTavroAndroidDevice", body) for body in (SEVEN, ZERO))
    lines = ["| operation | iPhone | Android |", "|---|---|---|"]
    for op, android_only in Ops(host):
        base = op.split(".")[-1]
        iphone = "no: an Android operation" if android_only else NO_IOS if base in ios_no else \
            NOTHING if base in ios_nothing else WORKS
        android = NO_ANDROID if base in android_no else NOTHING if base in android_nothing else WORKS
        lines.append("| `%s` | %s | %s |" % (op, iphone, android))
    return "\n".join(lines) + "\n"


if __name__ == "__main__":
    root = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    sys.stdout.write(Table(sys.argv[1], root))
