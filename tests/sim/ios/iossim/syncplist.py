"""The phone's view of the Sync plists and the media plist's signature written to it.

A Sync plist is good when it is an XML property list whose "revision" is an integer and "timestamp" a date, whose
"operations" (when present) are dictionaries naming their "operation", and, for the media plist, whose last
operation is "update_db_info". The signature ".plist.cig" is our own signer's: HMAC-SHA256 of the plist's bytes
keyed with the Grappa the phone sent in its last ReadyForSync (phone.sent_grappa, else the default one). The verdict
on a signature is given once both files are there, whichever came last."""
import datetime
import hashlib
import hmac
import os
import plistlib
import re

MEDIA = re.compile(r"^/iTunes_Control/Sync/Media/Sync_[0-9A-F]{8}\.plist$")
RINGTONE = re.compile(r"^/iTunes_Control/Ringtones/Sync/Sync_[0-9A-F]{8}\.plist$")


def plist_verdict(data, media):
    """"good" or what is wrong."""
    try:
        plist = plistlib.loads(data, fmt=plistlib.FMT_XML)
    except Exception:  # noqa: BLE001 - any parse failure is the verdict
        return "not an XML plist"
    if not isinstance(plist, dict):
        return "not a dictionary"
    if not isinstance(plist.get("revision"), int) or isinstance(plist.get("revision"), bool):
        return "no revision"
    if not isinstance(plist.get("timestamp"), datetime.datetime):
        return "no timestamp"
    operations = plist.get("operations", [])
    if not isinstance(operations, list) or not all(
            isinstance(op, dict) and isinstance(op.get("operation"), str) for op in operations):
        return "bad operations"
    if media and (not operations or operations[-1]["operation"] != "update_db_info"):
        return "update_db_info not last"
    return "good"


def signature_verdict(plist, signature, grappa):
    if len(signature) != 32:
        return "bad length"
    expected = hmac.new(grappa, plist, hashlib.sha256).digest()
    return "signed" if hmac.compare_digest(expected, signature) else "bad signature"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check(phone, phone_path, host_path):
    """Logs the verdicts on a Sync plist or signature just written (service "syncplist")."""
    media = bool(MEDIA.match(phone_path))
    if media or RINGTONE.match(phone_path):
        phone.LogRequest("syncplist", {"Path": phone_path, "Verdict": plist_verdict(read(host_path), media)})
    if phone_path.endswith(".cig") and MEDIA.match(phone_path[:-4]):
        plist_host, cig_host, cig_path = host_path[:-4], host_path, phone_path
    elif media:
        plist_host, cig_host, cig_path = host_path, host_path + ".cig", phone_path + ".cig"
    else:
        return
    if not (os.path.isfile(plist_host) and os.path.isfile(cig_host)):
        return
    from .svc.atc import DEFAULT_GRAPPA  # noqa: E402 - the service package imports this module
    grappa = getattr(phone, "sent_grappa", DEFAULT_GRAPPA)
    phone.LogRequest("syncplist", {"Path": cig_path,
                                   "Verdict": signature_verdict(read(plist_host), read(cig_host), grappa)})
