"""The companion app's phone information and personal data on the simulated phone.

"msg" commands answered here (an app.json "replies" entry for the command wins):
  40  the phone's information, when app.json has "info": its members over what props.json gives (model, maker,
      release, SDK, serial)
  11  the battery: app.json "battery" ({"level", "scale", "voltage", "temperature", "total-capacity",
      "left-capacity", "status"})
  10  a screenshot saved on the phone; the answer is its phone path
  21  the phone's root folders
  41, 46, 20, 39, 54  the messages, calls, contacts, contact groups ("GroupName", "ID") and bookmarks
  45, 47, 33, 52, 37, 62  change the messages, calls, contacts, groups, notes and bookmarks: each element of the
      array by its "Operator" (1 adds it with a new "ID" where it has none, 2 replaces the element of its "ID",
      3 removes it); the answer is the array of the changed elements ("0" for a request that is no array)
  42, 61, 64  delete the messages, calls and notes whose "ID"s the array names ("1")
  70  the voice memos (media kind 8 of app_media.py)
The stores are the scenario's "personal.json" ({"sms": [...], "calls": [...], ...}); changes are written back.
"""

import json
import os

from app_media import json_value
from phone_shell import TINY_PNG, confined, load_json

STORES = {41: "sms", 46: "calls", 20: "contacts", 39: "groups", 54: "bookmarks"}
CHANGES = {45: "sms", 47: "calls", 33: "contacts", 52: "groups", 37: "notes", 62: "bookmarks"}
DELETIONS = {42: "sms", 61: "calls", 64: "notes"}
ADD, MODIFY, DELETE = 1, 2, 3
SCREENSHOT = "/sdcard/Pictures/Screenshots/screen.png"
ROOTS = [{"RootDir": "/sdcard", "RootDirectoryType": "USER", "ShowName": "Internal storage"}]
BATTERY = {"level": 50, "scale": 100, "voltage": 4200, "temperature": 315, "total-capacity": 3000,
           "left-capacity": 0, "status": 2}


class AppPersonal:
    def __init__(self, app, media):
        self.app = app
        self.media = media

    def path(self):
        return os.path.join(self.app.scenario, "personal.json")

    def stores(self):
        return load_json(self.path(), {})

    def save(self, stores):
        with open(self.path() + ".tmp", "w", encoding="utf-8") as f:
            json.dump(stores, f)
        os.replace(self.path() + ".tmp", self.path())

    def command(self, type_text, data_text):
        """The answer to a command of the phone's information or personal data, or None for other commands."""
        if not type_text.isdigit():
            return None
        command = int(type_text)
        if command in STORES:
            return json.dumps(self.stores().get(STORES[command], []), sort_keys=True)
        if command in CHANGES:
            return self.change(CHANGES[command], data_text)
        if command in DELETIONS:
            return self.delete(DELETIONS[command], data_text)
        handler = {40: self.info, 11: self.battery, 10: self.screenshot, 21: self.roots,
                   70: self.memos}.get(command)
        return handler() if handler else None

    def info(self):
        given = self.app.settings().get("info")
        if given is None:
            return None
        props = load_json(os.path.join(self.app.scenario, "props.json"), {})
        sdk = str(props.get("ro.build.version.sdk", "0"))
        info = {"DeviceName": props.get("ro.product.model", ""), "Brand": props.get("ro.product.manufacturer", ""),
                "Model": props.get("ro.product.model", ""),
                "SDKVersionName": props.get("ro.build.version.release", ""),
                "SDKVersionID": int(sdk) if sdk.isdigit() else 0, "SerialNum": props.get("ro.serialno", ""),
                "Resolution": "1080x2340", "Root": 0, "Power": 50, "PrivateIP": "192.168.1.20", "Port": 22283}
        info.update(given)
        return json.dumps(info, sort_keys=True)

    def battery(self):
        return json.dumps(self.app.settings().get("battery", BATTERY), sort_keys=True)

    def screenshot(self):
        local = confined(self.media.root, SCREENSHOT)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        with open(local, "wb") as f:
            f.write(TINY_PNG)
        return SCREENSHOT

    def roots(self):
        return json.dumps(ROOTS, sort_keys=True)

    def memos(self):
        return json.dumps(self.media.items(8), sort_keys=True)

    def change(self, name, data_text):
        elements = json_value(data_text, list)
        if elements is None:
            return "0"
        with self.app.lock:
            stores = self.stores()
            store = stores.setdefault(name, [])
            changed = []
            for element in elements:
                if not isinstance(element, dict):
                    continue
                operation = element.get("Operator", ADD)
                record = {k: v for k, v in element.items() if k != "Operator"}
                kept = [r for r in store if r.get("ID") == record.get("ID")]
                if operation == DELETE:
                    for r in kept:
                        store.remove(r)
                elif operation == MODIFY and kept:
                    store[store.index(kept[0])] = record
                else:
                    if not record.get("ID"):
                        stores["next_id"] = stores.get("next_id", 500) + 1
                        record["ID"] = str(stores["next_id"])
                    store.append(record)
                changed.append(record)
            self.save(stores)
        return json.dumps(changed, sort_keys=True)

    def delete(self, name, data_text):
        ids = json_value(data_text, list)
        if ids is None:
            return "0"
        with self.app.lock:
            stores = self.stores()
            stores[name] = [r for r in stores.get(name, []) if r.get("ID") not in ids]
            self.save(stores)
        return "1"
