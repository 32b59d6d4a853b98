"""com.apple.mobilesync (DeviceLink, binary plists): hands out a data class's records batch by batch.

Scenario data: Services "MobileSync" maps a data class to its script:
  "Batches": a list of record dictionaries (record id -> record), one per batch (default: one empty batch)
  "SyncType": the sync type answered (default "SDSyncTypeSlow")
  "Refuse": true answers the sync request with "SDMessageRefuseToSyncDataClassWithComputer"
  "MoreFlag": "bool" (default) or "int", the kind of the more-to-come flag (element 3 of a batch)
  "BrokenBatch": the index of a batch sent as bytes that are no property list
A data class without a script is refused. Whether a class syncs with iCloud is the lockdown domain
"com.apple.mobile.data_sync" ({"Notes": {"Sources": ["iCloud"]}}), which the scenario's domains set."""
import struct

from .. import services

DL_VERSION = (300, 100)
DATA_CLASS_VERSION = 106


class MobileSync(services.DeviceLinkService):
    dl_version = DL_VERSION

    def __init__(self, phone, sock):
        super().__init__(phone, sock)
        self.scripts = phone.scenario.services.get("MobileSync", {})
        self.data_class = ""
        self.next_batch = 0

    def Script(self):
        return self.scripts.get(self.data_class, {})

    def Batches(self):
        return self.Script().get("Batches") or [{}]

    def SendBatch(self):
        batches = self.Batches()
        index = self.next_batch
        self.next_batch += 1
        if index == self.Script().get("BrokenBatch", -1):
            junk = b"\x00not a property list\xff"
            self.sock.sendall(struct.pack(">I", len(junk)) + junk)
            return
        more = index + 1 < len(batches)
        if self.Script().get("MoreFlag") == "int":
            more = int(more)
        self.Send(["SDMessageProcessChanges", self.data_class, batches[index], more, {}])

    def HandleMessage(self, kind, message):
        if kind == "SDMessageSyncDataClassWithDevice":
            self.data_class = message[1] if len(message) > 1 and isinstance(message[1], str) else ""
            if self.data_class not in self.scripts or self.Script().get("Refuse"):
                self.Send(["SDMessageRefuseToSyncDataClassWithComputer", self.data_class, "Not now"])
            else:
                self.Send(["SDMessageSyncDataClassWithComputer", self.data_class, "---", "device-anchor",
                           self.Script().get("SyncType", "SDSyncTypeSlow"), DATA_CLASS_VERSION])
        elif kind in ("SDMessageGetAllRecordsFromDevice", "SDMessageGetChangesFromDevice"):
            self.next_batch = 0
            self.SendBatch()
        elif kind == "SDMessageAcknowledgeChangesFromDevice":
            if self.next_batch < len(self.Batches()):
                self.SendBatch()
        elif kind == "SDMessageFinishSessionOnDevice":
            self.Send(["SDMessageDeviceFinishedSession", self.data_class])
        return None


services.register("com.apple.mobilesync", MobileSync.Serve)
