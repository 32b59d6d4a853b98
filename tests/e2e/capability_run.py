"""One host run of every operation's --help example against a default simulated phone, checked against the
README's capability table."""
import json
import os
import re
import subprocess

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
WORKS = "works"
NOTHING = "answers 0, does nothing (no such data here)"
IPHONE, ANDROID = 0, 1
# Connecting comes first, then the copy that fetches the local files the imports send; the calls that end the
# device's session come last.
FIRST = ["ConnectToDevice", "FileSystem.CopyFileToLocal"]
LAST = ["DisConnectDevice", "UnInit"]
# Run once more before the last calls: the session outlived every other call.
PROBE = "GetDeviceName"
# Changes and deletions act on the phone's own items, so they run after every call that reads those items, and
# the listing of what a change or a deletion touches runs once more after them. Albums go before the items, as a
# track still in a playlist only leaves the playlist.
EDITS = ("Update", "Delete")
LISTINGS = {"DeletePhoto": "GetPhoto", "DeleteMusic": "GetMusic", "DeleteVideo": "GetVideo",
            "DeleteEBook": "GetEBook", "DeleteVoiceMemo": "GetVoiceMemo", "DeleteRingtone": "GetRingtone",
            "DeletePhotoAlbum": "GetPhotoAlbum", "DeleteMusicAlbum": "GetMusicAlbum", "DeleteSMS": "GetSMS",
            "DeleteCallhistroy": "GetCallhistroy", "DeleteNotes": "GetNotes", "UpdateNotes": "GetNotes",
            "UpdateContact": "GetContact", "UpdateContactGroup": "GetContactGroup", "UpdateBookmark": "GetBookmark",
            "UpdateSMS": "GetSMS", "UpdateCallhistroy": "GetCallhistroy"}
# The iPhone's contact listing answers from the contacts the device read before; a group listing reads them again.
FRESH = {"GetContact": "GetContactGroup"}


def Table():
    """{operation: (iPhone state, Android state)} as the README's capability table states them."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        section = f.read().split("## Operations on each phone\n", 1)[1].split("\n## ", 1)[0]
    rows = re.findall(r"^\| `([\w.]+)` \| ([^|]+) \| ([^|]+) \|$", section, re.M)
    return {op: (iphone, android) for op, iphone, android in rows}


def Examples(host, column=IPHONE):
    """{operation: its --call argument} from the host's --help, for the iPhone or the Android phone (whose own
    example, where it has one, follows as "e.g. on Android: --call ...")."""
    text = subprocess.run([host, "--help"], capture_output=True, text=True, timeout=30, check=True).stdout
    examples = {}
    for android, call in re.findall(r"^    e\.g\. (on Android: )?--call '(.*)'$", text, re.M):
        if not android or column == ANDROID:
            examples[call.split("=", 1)[0]] = call
    return examples


def InvokeExamples(host, monitor):
    """The --invoke examples of the host's --help for the monitor ("ios" or "android"), as parsed objects."""
    text = subprocess.run([host, "--help"], capture_output=True, text=True, timeout=30, check=True).stdout
    part = text.split("  iOS monitor:\n", 1)[1].split("  Android monitor:\n", 1)[monitor == "android"]
    return [json.loads(request) for request in re.findall(r"e\.g\. (\{\"Msg\".*\})$", part, re.M)]


def CheckBackupReads(test, host, monitor, cwd, env, records=()):
    """Runs the monitor's backup-read examples in the folder the device examples wrote their backup into: each
    answers 0, and those named in records find the default phone's records."""
    reads = [r for r in InvokeExamples(host, monitor) if r["Msg"].startswith("Parse") or r["Msg"] == "GetAllBackupsInfo"]
    args = [word for r in reads for word in ("--invoke", json.dumps(r))]
    run = subprocess.run([host, "--monitor", monitor, "--wait", "0"] + args, cwd=cwd, env=env, capture_output=True,
                         text=True, timeout=120)
    answers = {line["invoke"]["Msg"]: line for line in map(json.loads, run.stdout.splitlines()) if "invoke" in line}
    test.assertEqual(sorted(answers), sorted(r["Msg"] for r in reads))
    for msg, line in answers.items():
        with test.subTest(msg):
            test.assertEqual(line["code"], 0, line)
            if msg in records:
                test.assertTrue(line["result"], line)


def ReadmeListings(monitor, examples):
    """{operation: 0} for every call of the README's commands on the monitor that is the operation's help example:
    each answers 0 on the default phone."""
    from test_readme import DemoCommands
    ops = {}
    for argv in DemoCommands():
        if "--monitor" in argv and argv[argv.index("--monitor") + 1] == monitor:
            calls = [argv[i + 1] for i, word in enumerate(argv) if word == "--call"]
            ops.update((call.split("=", 1)[0], 0) for call in calls if call in examples.values())
    return ops


def Calls(examples, table, column):
    """The --call arguments of one run: every operation of the table in its order, connect first, the changes and
    then the deletions after the others, the listings of what was changed or deleted (where the phone lists it),
    the probe once more and the closing calls last."""
    ops = [op for op in table if op not in FIRST + LAST]
    edits = sorted((op for op in ops if op.startswith(EDITS)), key=lambda op: (EDITS.index(op[:6]), "Album" not in op))
    listings = [LISTINGS[op] for op in edits
                if op in LISTINGS and WORKS == table[op][column] == table[LISTINGS[op]][column]]
    relist = list(dict.fromkeys(step for listing in listings for step in (FRESH.get(listing), listing) if step))
    tail = [PROBE] if table[PROBE][column] == WORKS else []
    ops = [op for op in ops if op not in edits] + edits + relist
    return [examples[op] for op in FIRST + ops + tail + [op for op in LAST if op in table]]


def InterRecords(value):
    """The records anywhere in a listing's JSON: the objects with an "ID" (items) or "AlbumID" (albums)."""
    if isinstance(value, list):
        return [record for item in value for record in InterRecords(item)]
    if isinstance(value, dict):
        if "ID" in value or "AlbumID" in value:
            return [value]
        return [record for item in value.values() for record in InterRecords(item)]
    return []


def InterId(record):
    """A record's "ID" (an item's), else its "AlbumID" (an album's), as text."""
    return str(record["ID"] if "ID" in record else record.get("AlbumID"))


def InterIds(value):
    """The ids of the records anywhere in a listing's JSON."""
    return {InterId(record) for record in InterRecords(value)}


def InterListedRecords(lines, op):
    """(line index, record) of every record the operation's list lines and results gave."""
    return [(n, record) for n, line in enumerate(lines) if line.get("call") == op
            for record in InterRecords(line.get("list", line.get("result")))]


def Listed(lines, op, before=None, after=None):
    """The ids the operation's list lines and results gave between the line indexes after and before."""
    return {InterId(record) for n, record in InterListedRecords(lines, op)
            if (before is None or n < before) and (after is None or n > after)}


def InterAnsweredAt(lines, op):
    """The index of the line that gives the operation's answer."""
    return next(n for n, line in enumerate(lines) if line.get("call") == op and "code" in line)


def InterArgs(calls):
    """{operation: its parsed argument} of the run's calls."""
    return {call.split("=", 1)[0]: json.loads(call.split("=", 1)[1]) for call in calls if "=" in call}


def CheckGone(test, ids, before, after):
    """The ids a deletion named were among before (the ids before it) and are not among after."""
    test.assertTrue(ids)
    test.assertLessEqual(ids, before)
    test.assertFalse(ids & after, "the item is still listed")


def CheckDeletes(test, lines, calls, ops):
    """Each deletion of ops named items its listing gave before it, and the listing run after the deletions no
    longer gives them."""
    args = InterArgs(calls)
    for op in ops:
        with test.subTest(op):
            at = InterAnsweredAt(lines, op)
            member = args[op].get("items", args[op].get("album"))
            ids = InterIds(member) if isinstance(member, list) else {member}
            CheckGone(test, ids, Listed(lines, LISTINGS[op], before=at), Listed(lines, LISTINGS[op], after=at))


def InterAsked(element):
    """The id of the record a change element names, and the members it asks the record to hold."""
    return InterId(element), {k: v for k, v in element.items() if k != "Operator"}


def InterHolds(records, rid, members):
    """Whether one of the records of the id holds every member as asked."""
    return any(all(record.get(k) == v for k, v in members.items()) for record in records if InterId(record) == rid)


def CheckChanged(test, op, elements, before, after):
    """Each change element of op names a record among before (the records before the change) that did not yet
    hold what it asks, and one of after holds it."""
    test.assertTrue(elements, op)
    for element in elements:
        rid, members = InterAsked(element)
        test.assertIn(rid, {InterId(record) for record in before}, (op, element))
        test.assertFalse(InterHolds(before, rid, members), ("the example changes nothing", op, element))
        test.assertTrue(InterHolds(after, rid, members), ("the change is not listed", op, element, after))


def CheckChanges(test, lines, calls, ops):
    """Each change of ops names records its listing gave before it, and the listing run after the changes gives
    them with the members the change asked for."""
    args = InterArgs(calls)
    for op in ops:
        with test.subTest(op):
            at = InterAnsweredAt(lines, op)
            records = InterListedRecords(lines, LISTINGS[op])
            CheckChanged(test, op, args[op]["items"], [r for n, r in records if n < at],
                         [r for n, r in records if n > at])


def CheckStored(test, calls, change, deletion, before, after):
    """The change and the deletion of records the phone lists to no host, against the records of the phone's own
    store before the run and after it."""
    args = InterArgs(calls)
    CheckChanged(test, change, args[change]["items"], before, after)
    CheckGone(test, InterIds(args[deletion]["items"]), InterIds(before), InterIds(after))


def Check(test, lines, calls, table, column, documented):
    """Each call printed one result, in order, as its row of the table says: "works" the code 0 (or the
    `documented` {operation: code} where the README states another for the example), "answers 0, ..." the code 0,
    "... 7)" the code 7, another (an operation of the other platform) the host's refusal without a code."""
    results = [line for line in lines if "call" in line and ("code" in line or "error" in line)]
    names = [call.split("=", 1)[0] for call in calls]
    test.assertEqual([line["call"] for line in results], names)
    for line in results:
        op, state = line["call"], table[line["call"]][column]
        with test.subTest(op, state=state):
            if state == WORKS:
                test.assertIn("code", line)  # the host ran it
                test.assertNotEqual(line["code"], 7, line)
                test.assertEqual(line["code"], documented.get(op, 0), line)
            elif state == NOTHING:
                test.assertEqual(line.get("code"), 0, line)
            elif state.endswith("7)"):
                test.assertEqual(line.get("code"), 7, line)
            else:
                test.assertNotIn("code", line)
    if PROBE in names:
        probe = len(names) - 1 - names[::-1].index(PROBE)
        test.assertEqual(results[probe].get("code"), 0, "the session did not outlive the other calls")


def ExitStatus(lines):
    """The host's documented exit status for its lines: 1 when a call did not answer 0, else 0."""
    return 1 if any(line.get("code", 0) != 0 or ("call" in line and "error" in line) for line in lines) else 0
