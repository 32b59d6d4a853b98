"""Scenario folders: a phone described by phone.plist (identity, flags, lockdown values) and fs/ (its file system)."""
import os
import plistlib

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "fixtures")

# Flags a scenario may set, with their defaults.
DEFAULT_FLAGS = {
    "USB": True,            # attached by USB
    "WiFi": False,          # also reachable over the network
    "Paired": False,        # the host already holds a pair record the phone trusts
    "RefusePairing": "",    # "" accepts; else the lockdown error Pair answers, e.g. "UserDeniedPairing"
    "AFC2": True,           # "com.apple.afc2" is offered
    "DisabledServices": [],  # service names StartService refuses with "InvalidService"
    "RefuseServiceStarts": {},  # service name -> n: its first n starts are refused as DisabledServices does
    "EscrowBag": True,      # the pre-made pair record carries an "EscrowBag"
    "RefuseSetValue": False,
    "DeveloperImageMounted": False,  # a developer disk image is mounted (screenshotr is offered)
    "RefuseMount": False,   # MountImage fails with "ImageMountFailed"
    "Hostile": [],          # replies spoiled on purpose (hostile.py)
    "TLS": True,            # sessions run over TLS, and the TLSServices; False keeps every connection plain
    "TLSServices": ["com.apple.mobilebackup2", "com.apple.mobile.diagnostics_relay",
                    "com.apple.mobile.installation_proxy"],
    "TLSMinimum": "",       # "1.0" or "1.2": the oldest TLS taken; "" 1.0 before iOS 10, 1.2 from it
    "TLSFaults": {},        # "lockdown" or a service -> "stall" | "half" | "alert" | "close": how handshakes fail
}


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def default_values(udid):
    return {
        "DeviceName": "Sim iPhone",
        "DeviceClass": "iPhone",
        "ProductType": "iPhone8,1",
        "ProductVersion": "9.3.5",
        "BuildVersion": "13G36",
        "CPUArchitecture": "arm64",
        "HardwareModel": "N71AP",
        "UniqueDeviceID": udid,
        "SerialNumber": "F" + udid[-11:].upper(),
        "WiFiAddress": "a0:b1:c2:d3:e4:f5",
        "BluetoothAddress": "a0:b1:c2:d3:e4:f6",
        "RegionInfo": "LL/A",
        "PartitionType": "GUID_partition_scheme",
        "TimeZoneOffsetFromUTC": 0.0,
        "ActivationState": "Activated",
        "DevicePublicKey": fixture("device_public_key.pem"),
    }


def write_tree(root, files):
    """Writes files (phone path -> bytes/str; a path ending in "/" or None is a folder) under root."""
    for path, content in (files or {}).items():
        target = os.path.join(root, path.lstrip("/"))
        if path.endswith("/") or content is None:
            os.makedirs(target, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(content.encode() if isinstance(content, str) else content)


def write_scenario(folder, udid, values=None, domains=None, files=None, flags=None, network_address=None,
                   services=None, apps=None):
    """Creates a scenario folder. files: the phone's file system; services: data the service modules answer with
    (see their modules); apps: bundle identifier -> files of that app's container (apps/<id>/)."""
    os.makedirs(os.path.join(folder, "fs"), exist_ok=True)
    desc = {"UDID": udid, "Flags": dict(flags or {}), "Values": dict(values or {}), "Domains": dict(domains or {}),
            "Services": dict(services or {})}
    if network_address:
        desc["NetworkAddress"] = network_address
    with open(os.path.join(folder, "phone.plist"), "wb") as f:
        plistlib.dump(desc, f)
    write_tree(os.path.join(folder, "fs"), files)
    for bundle_id, tree in (apps or {}).items():
        os.makedirs(os.path.join(folder, "apps", bundle_id), exist_ok=True)
        write_tree(os.path.join(folder, "apps", bundle_id), tree)
    return folder


class Scenario:
    """A loaded scenario: identity, flags, lockdown values per domain and the root of its file tree."""

    def __init__(self, folder):
        with open(os.path.join(folder, "phone.plist"), "rb") as f:
            desc = plistlib.load(f)
        self.folder = os.path.abspath(folder)
        self.udid = desc["UDID"]
        self.flags = dict(DEFAULT_FLAGS)
        self.flags.update(desc.get("Flags", {}))
        self.values = default_values(self.udid)
        self.values.update(desc.get("Values", {}))
        self.domains = {k: dict(v) for k, v in desc.get("Domains", {}).items()}
        self.services = dict(desc.get("Services", {}))
        self.network_address = desc.get("NetworkAddress", "")
        self.root = os.path.join(self.folder, "fs")
        os.makedirs(self.root, exist_ok=True)
