"""com.apple.mobilesync (DeviceLink, binary plists): a record store per data class, read batch by batch.

Scenario data: Services "MobileSync" maps a data class to its script:
  "Batches": record dictionaries (record id -> record), one per batch: the class's records when the phone starts
             and how a read splits them (default: one empty batch)
  "SyncType": the sync type answered (default "SDSyncTypeSlow")
  "Refuse": true answers the sync request with "SDMessageRefuseToSyncDataClassWithComputer"
  "RefuseSessions": the numbers (from 1, counted over the phone's life) of the class's sync requests refused
  "MoreFlag": "bool" (default) or "int", the kind of the more-to-come flag (element 3 of a batch)
  "BrokenBatch": the index of a batch sent as bytes that are no property list
  "ReadyMarker": "lower" sends the ready marker in small letters, "dict" with a records dictionary
  "NotArrayAt": the index of a read reply (0: the answer to the request) sent as a dictionary instead
  "EmptyArrayAt": the index of a read reply sent as an empty array before the batch due (which the next
                  acknowledgement gets)
  "DropAfterBatch": N closes the connection when the acknowledgement of the N-th batch arrives
  "Endless": true sends batches for ever, the last one over and over
  "ChangeFaults": rules that spoil the answers to changes, each {"Mode": ..., "At": "changes" (default) or "ping",
                  "Entity": the entity name a batch must carry (any when absent), "Skip": matching messages
                  answered soundly first (default 0), "Count": messages spoiled (default 1)}; modes at "changes":
                  "two" and "four" (answers of that many elements), "cancel", "drop" (no answer) store nothing;
                  "nomap" (a text in place of the id map) and "nontext" (numbers as ids) store the changes; at
                  "ping" the connection closes before any change arrives
A data class without a script is refused. Whether a class syncs with iCloud is the lockdown domain
"com.apple.mobile.data_sync" ({"Notes": {"Sources": ["iCloud"]}}), which the scenario's domains set.

A read answers the request for all records (or changes) with the first batch and each acknowledgement with the
next; the acknowledgement of the last batch gets "SDMessageDeviceReadyToReceiveChanges", as a phone does. A
request during a read starts it again. The store lives as long as the phone: phone.sync_stores[class].

Changes ("SDMessageProcessChanges"): a record under an id the store holds or has held (also when deleted since)
is stored under it, replacing a record there whole; a record under a new key is stored under a new id of the
phone's, and the answer ["SDMessageRemapRecordIdentifiers", class, {key: id}] ("___EmptyParameterString___" for no
new ids) says so; a deletion (the id under itself) removes the record, and the id leaves the link lists of the
others (a record left without owner goes too, with what it owns: a deleted bookmark folder takes its subtree). A
record whose owner neither the store nor the batch holds makes the phone cancel the session, storing nothing of
the batch."""
import copy
import struct

from .. import services

DL_VERSION = (300, 100)
DATA_CLASS_VERSION = 106
READY_MARKER = "SDMessageDeviceReadyToReceiveChanges"


# Keys of records that name other records of the class, per class: the links a deletion cuts.
LINK_KEYS = {"com.apple.Contacts": {"owners": "contact", "members": "members"},
             "com.apple.Bookmarks": {"owners": "parent"}}
EMPTY_MAP = "___EmptyParameterString___"


class SyncStore:
    """One data class's records on the phone: record id -> record, kept in the batches a read hands out."""

    def __init__(self, data_class, batches):
        self.links = LINK_KEYS.get(data_class, {})
        self.records = {}
        self.layout = []  # the record ids of each batch
        for batch in batches or [{}]:
            self.layout.append(list(batch))
            self.records.update(copy.deepcopy(batch))
        self.next_id = 1 + max([int(i) for i in self.records if i.isdigit()], default=0)
        self.held = set(self.records)  # every id the store has held: a record sent under one keeps it
        self.faults_used = {}  # rule index -> messages it has matched
        self.sessions = 0  # sync requests of the class so far

    def Batches(self):
        return [{i: self.records[i] for i in ids if i in self.records} for ids in self.layout]

    def Orphans(self, changes):
        """Whether a record of the changes names an owner neither the store nor the batch holds."""
        key = self.links.get("owners")
        sent = {k for k, record in changes.items() if isinstance(record, dict)}
        for record in changes.values():
            if isinstance(record, dict) and isinstance(record.get(key), list):
                if any(owner not in self.records and owner not in sent for owner in record[key]):
                    return True
        return False

    def Apply(self, changes):
        """Takes the changes; returns {key: new id} for the records added."""
        remap = {}
        for key, record in changes.items():
            if isinstance(record, dict):
                if key not in self.held:
                    remap[key] = str(self.next_id)
                    self.next_id += 1
                record_id = remap.get(key, key)
                if record_id not in self.records and not any(record_id in ids for ids in self.layout):
                    self.layout[-1].append(record_id)
                self.held.add(record_id)
                self.records[record_id] = copy.deepcopy(record)
            elif key in self.records:
                self.Remove(key)
        return remap

    def Remove(self, record_id):
        """Deletes the record; a record left without owner goes too, with what it owns."""
        del self.records[record_id]
        for other, record in list(self.records.items()):
            if other not in self.records:
                continue  # gone with an earlier one
            for role, key in self.links.items():
                ids = record.get(key)
                if isinstance(ids, list) and record_id in ids:
                    record[key] = [i for i in ids if i != record_id]
                    if role == "owners" and not record[key]:
                        self.Remove(other)
                        break


def store(phone, data_class, script):
    """The phone's store of a class, made from its script on first use."""
    with phone.lock:
        stores = phone.sync_stores
        if data_class not in stores:
            stores[data_class] = SyncStore(data_class, script.get("Batches"))
        return stores[data_class]


class MobileSync(services.DeviceLinkService):
    dl_version = DL_VERSION

    def __init__(self, phone, sock):
        super().__init__(phone, sock)
        self.scripts = phone.scenario.services.get("MobileSync", {})
        self.data_class = ""
        self.batches = None  # the batches of the read under way
        self.next_batch = 0
        self.replies = 0  # replies of the read sent so far

    def Script(self):
        return self.scripts.get(self.data_class, {})

    def Store(self):
        return store(self.phone, self.data_class, self.Script())

    def SendRaw(self, data):
        self.sock.sendall(struct.pack(">I", len(data)) + data)

    def StartRead(self):
        with self.phone.lock:
            self.batches = copy.deepcopy(self.Store().Batches())
        self.next_batch = 0
        self.replies = 0
        self.SendReadReply()

    def SendReadReply(self):
        """The read's next reply: a fault the script puts here, the next batch, or the ready marker."""
        script = self.Script()
        index = self.replies
        self.replies += 1
        if index == script.get("NotArrayAt", -1):
            self.Send({"SDMessageProcessChanges": self.data_class})
            return
        if index == script.get("EmptyArrayAt", -1):
            self.Send([])
            return
        if self.next_batch >= len(self.batches):
            if not script.get("Endless"):
                self.SendReadyMarker()
                return
            self.next_batch = len(self.batches) - 1
        batch_index = self.next_batch
        self.next_batch += 1
        if batch_index == script.get("BrokenBatch", -1):
            self.SendRaw(b"\x00not a property list\xff")
            return
        more = self.next_batch < len(self.batches) or bool(script.get("Endless"))
        if script.get("MoreFlag") == "int":
            more = int(more)
        self.Send(["SDMessageProcessChanges", self.data_class, self.batches[batch_index], more, {}])

    def SendReadyMarker(self):
        kind = self.Script().get("ReadyMarker")
        marker = READY_MARKER.lower() if kind == "lower" else READY_MARKER
        if kind == "dict":
            self.Send([marker, self.data_class, {"ignored": {"com.apple.syncservices.RecordEntityName": "x"}}])
        else:
            self.Send([marker, self.data_class])
        self.batches = None

    def HandleMessage(self, kind, message):
        if kind == "SDMessageSyncDataClassWithDevice":
            self.data_class = message[1] if len(message) > 1 and isinstance(message[1], str) else ""
            refused = False
            if self.data_class in self.scripts:
                with self.phone.lock:
                    self.Store().sessions += 1
                    refused = self.Store().sessions in self.Script().get("RefuseSessions", [])
            if self.data_class not in self.scripts or self.Script().get("Refuse") or refused:
                self.Send(["SDMessageRefuseToSyncDataClassWithComputer", self.data_class, "Not now"])
            else:
                self.Send(["SDMessageSyncDataClassWithComputer", self.data_class, "---", "device-anchor",
                           self.Script().get("SyncType", "SDSyncTypeSlow"), DATA_CLASS_VERSION])
        elif kind in ("SDMessageGetAllRecordsFromDevice", "SDMessageGetChangesFromDevice"):
            self.StartRead()
        elif kind == "SDMessageAcknowledgeChangesFromDevice":
            if self.batches is None:
                return None
            if self.next_batch == self.Script().get("DropAfterBatch", -1):
                return False
            self.SendReadReply()
        elif kind == "SDMessageFinishSessionOnDevice":
            self.Send(["SDMessageDeviceFinishedSession", self.data_class])
        elif kind == "DLMessagePing":
            if self.TakeFault("ping", None):
                return False
        elif kind == "SDMessageProcessChanges":
            return self.ProcessChanges(message)
        return None

    def TakeFault(self, at, entities):
        """The mode of the first fault rule that spoils this message, or None."""
        with self.phone.lock:
            used = self.Store().faults_used
            for index, rule in enumerate(self.Script().get("ChangeFaults", [])):
                if rule.get("At", "changes") != at or ("Entity" in rule and rule["Entity"] not in (entities or [])):
                    continue
                seen = used.get(index, 0)
                used[index] = seen + 1
                if rule.get("Skip", 0) <= seen < rule.get("Skip", 0) + rule.get("Count", 1):
                    return rule.get("Mode")
        return None

    def ProcessChanges(self, message):
        changes = message[2] if len(message) > 4 and isinstance(message[2], dict) else {}
        options = message[-1] if isinstance(message[-1], dict) else {}
        entities = options.get("SyncDeviceLinkEntityNamesKey")
        fault = self.TakeFault("changes", entities if isinstance(entities, list) else [])
        if fault == "drop":
            return False
        if fault == "cancel" or self.Store().Orphans(changes):
            self.Send(["SDMessageCancelSession", self.data_class, "a record names an owner the phone lacks"])
            return None
        if fault == "two":
            self.Send(["SDMessageRemapRecordIdentifiers", self.data_class])
            return None
        if fault == "four":
            self.Send(["SDMessageRemapRecordIdentifiers", self.data_class, {}, "extra"])
            return None
        with self.phone.lock:
            remap = self.Store().Apply(changes)
        if fault == "nomap":
            ids = "no map"
        elif fault == "nontext":
            ids = {key: int(value) for key, value in remap.items()}
        else:
            ids = remap or EMPTY_MAP
        self.Send(["SDMessageRemapRecordIdentifiers", self.data_class, ids])
        return None


services.register("com.apple.mobilesync", MobileSync.Serve)
