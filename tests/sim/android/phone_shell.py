"""Scripted shell of the simulated phone: getprop, pm, am, dumpsys, ls, cat, rm, input, screencap, echo."""

import json
import os
import shlex
import shutil
import threading

# A 1x1 PNG, what screencap writes.
TINY_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010806000000"
    "1f15c4890000000d49444154789c6360000002000100e221bc330000000049454e44ae426082")


def confined(root, path):
    """Path on the computer of a phone path below root, or None when it leaves root."""
    full = os.path.realpath(os.path.join(root, path.lstrip("/")))
    if full != root and not full.startswith(root + os.sep):
        return None
    return full


def load_json(path, default):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except FileNotFoundError:
        return default


class PhoneShell:
    """Runs one command line; the phone's state lives in the scenario folder."""

    def __init__(self, scenario):
        self.scenario = scenario
        self.root = os.path.realpath(os.path.join(scenario, "fs"))
        os.makedirs(self.root, exist_ok=True)
        self.props = load_json(os.path.join(scenario, "props.json"), {})
        self.packages = load_json(os.path.join(scenario, "packages.json"), {})
        self.commands = load_json(os.path.join(scenario, "commands.json"), {})
        self.lock = threading.Lock()

    def local(self, path):
        """Path on the computer of a phone path, confined to the phone's file system."""
        return confined(self.root, path)

    def run_log(self, line):
        """Logs one command line the phone ran, or service it served, to "shell.log" (one JSON text a line)."""
        with open(os.path.join(self.scenario, "shell.log"), "a", encoding="utf-8") as f:
            f.write(json.dumps(line) + "\n")

    def run(self, command):
        """(stdout, stderr, exit code) of a command line, which is logged."""
        self.run_log(command)
        scripted = self.commands.get(command.strip())
        if scripted is not None:
            return (scripted.get("stdout", "").encode(), scripted.get("stderr", "").encode(),
                    int(scripted.get("exit", 0)))
        try:
            words = shlex.split(command)
        except ValueError as exc:
            return b"", ("/system/bin/sh: syntax error: %s\n" % exc).encode(), 2
        if not words:
            return b"", b"", 0
        scripted = self.commands.get(" ".join(words))
        if scripted is not None:
            return (scripted.get("stdout", "").encode(), scripted.get("stderr", "").encode(),
                    int(scripted.get("exit", 0)))
        handler = getattr(self, "cmd_" + words[0], None)
        if handler is None:
            return b"", ("/system/bin/sh: %s: inaccessible or not found\n" % words[0]).encode(), 127
        with self.lock:
            out, err, code = handler(words[1:])
        return (out.encode() if isinstance(out, str) else out), err.encode(), code

    def cmd_echo(self, args):
        return " ".join(args) + "\n", "", 0

    def cmd_true(self, args):
        return "", "", 0

    def cmd_false(self, args):
        return "", "", 1

    def cmd_id(self, args):
        return "uid=2000(shell) gid=2000(shell)\n", "", 0

    def cmd_getprop(self, args):
        if args:
            return str(self.props.get(args[0], "")) + "\n", "", 0
        return "".join("[%s]: [%s]\n" % kv for kv in sorted(self.props.items())), "", 0

    def cmd_pm(self, args):
        if args[:2] == ["list", "packages"]:
            return "".join("package:%s\n" % name for name in sorted(self.packages)), "", 0
        if len(args) == 2 and args[0] == "path":
            pkg = self.packages.get(args[1])
            return ("package:%s\n" % pkg["path"], "", 0) if pkg else ("", "", 1)
        if args and args[0] == "install":
            path = args[-1] if len(args) > 1 else ""
            local = self.local(path)
            if local is None or not os.path.isfile(local):
                return "Failure [INSTALL_FAILED_INVALID_URI]\n", "", 1
            return "Success\n", "", 0
        if len(args) >= 2 and args[0] == "uninstall":
            if self.packages.pop(args[-1], None) is None:
                return "Failure [DELETE_FAILED_INTERNAL_ERROR]\n", "", 1
            return "Success\n", "", 0
        return "", "pm: unknown command\n", 1

    def cmd_am(self, args):
        if args and args[0] == "start" and "-n" in args:
            component = args[args.index("-n") + 1] if args.index("-n") + 1 < len(args) else ""
            if component.split("/")[0] in self.packages:
                return "Starting: Intent { cmp=%s }\n" % component, "", 0
            return ("Starting: Intent { cmp=%s }\nError type 3\nError: Activity class {%s} does not exist.\n"
                    % (component, component)), "", 0
        return "", "am: unknown command\n", 1

    def cmd_dumpsys(self, args):
        if len(args) == 2 and args[0] == "package":
            pkg = self.packages.get(args[1])
            if not pkg:
                return "", "", 0
            return ("Packages:\n  Package [%s]:\n    versionCode=%s minSdk=21 targetSdk=30\n"
                    "    versionName=%s\n" % (args[1], pkg.get("versionCode", 1), pkg.get("versionName", "1.0"))), "", 0
        return "", "", 0

    def cmd_ls(self, args):
        paths = [a for a in args if not a.startswith("-")] or ["/"]
        out, err, code = "", "", 0
        for path in paths:
            local = self.local(path)
            if local is None or not os.path.exists(local):
                err += "ls: %s: No such file or directory\n" % path
                code = 1
            elif os.path.isdir(local):
                out += "".join(name + "\n" for name in sorted(os.listdir(local)))
            else:
                out += path + "\n"
        return out, err, code

    def cmd_cat(self, args):
        out, err, code = b"", "", 0
        for path in args:
            local = self.local(path)
            if local is None or not os.path.isfile(local):
                err += "cat: %s: No such file or directory\n" % path
                code = 1
                continue
            with open(local, "rb") as f:
                out += f.read()
        return out, err, code

    def cmd_rm(self, args):
        force = any(a.startswith("-") and "f" in a for a in args)
        err, code = "", 0
        for path in (a for a in args if not a.startswith("-")):
            local = self.local(path)
            if local is None or local == self.root:
                err += "rm: %s: Permission denied\n" % path
                code = 1
            elif os.path.isdir(local):
                shutil.rmtree(local)
            elif os.path.exists(local):
                os.remove(local)
            elif not force:
                err += "rm: %s: No such file or directory\n" % path
                code = 1
        return "", err, code

    def cmd_screencap(self, args):
        paths = [a for a in args if not a.startswith("-")]
        if not paths:
            return TINY_PNG, "", 0
        local = self.local(paths[0])
        if local is None:
            return "", "screencap: permission denied\n", 1
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(TINY_PNG)
        return "", "", 0

    def cmd_input(self, args):
        return "", "", 0
