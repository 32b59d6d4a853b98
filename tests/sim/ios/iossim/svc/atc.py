"""com.apple.atc: the media sync service in the framing and messages of the library's AirTrafficHost layer
(platform/AirTrafficHost/AirTrafficHost.h; real phones may speak another format).

Every message of the computer is logged under "com.apple.atc". The phone answers by a script, Services "ATC":
the computer's command -> the steps run when it arrives ("Connect": when the connection opens), each one of
{"Send": a value, sent as a binary property list (a value that is no dictionary is a malformed message)},
{"Delay": seconds}, {"Close": true} (the phone hangs up). A command the script leaves out gets the default
steps below; an empty list answers nothing. By default MetadataSyncFinished is answered with an AssetManifest
asking ("Media") for the tracks the newest uploaded media Sync plist inserts (and "Ringtone" for those of the
ringtone Sync plist), each of their AssetCompleted is checked (logged under "asset" with the size of
/Airlock/Media/ID) and the last one gets SyncFinished. When the
MetadataSyncFinished names "Photo", the manifest also asks ("Photo") for the photos the uploaded photo-sync list
adds (the first n of them as "Data" with the flag PhotoDataAssets n), their asset files under "Photos/Thumbs/"
are checked at their AssetCompleted (logged under "asset" with the size and the trailer's verdict), and before
its SyncFinished (at once when nothing is asked for) the phone applies the list to its photo database
(`iossim/photosync.py`, where the flag "PhotoListLate" holds it back past SyncFinished; logged under "photosync").
Replies can also be spoiled by the flag "Hostile" (Where "com.apple.atc", e.g. Mode "huge" for a 2 GiB length). With
the flag "ATCHangUpAfterSync" (seconds) the phone hangs up that long after a connection has read its second power
assertion off (a sync's end)."""
import os
import plistlib
import re
import time

from .. import mediatake, photosync, services
from ..wire import PeerClosed

DEFAULT_ANCHORS = {"Book": "11", "Media": "12", "Photo": "13", "Ringtone": "14", "VoiceMemo": "15"}
DEFAULT_GRAPPA = bytes(range(1, 84))


def message(command, params=None):
    return {"Command": command, "Params": {} if params is None else params, "Session": 0}


DEFAULT_SCRIPT = {
    "HostInfo": [{"Send": message("SyncAllowed")}],
    "RequestingSync": [{"Send": message("ReadyForSync", {"DataclassAnchors": DEFAULT_ANCHORS,
                                                         "DeviceInfo": {"Grappa": DEFAULT_GRAPPA}})}],
    "MetadataSyncFinished": [{"Send": message("AssetManifest", {"AssetManifest": {}})}],
}


class AirTrafficControl(services.PlistService):
    binary_replies = True

    def Run(self):
        try:
            if self.InterSteps("Connect") is False:
                return
        except (services.ReplyNotSent, PeerClosed):
            return
        super().Run()

    def Handle(self, request):
        if not isinstance(request, dict) or not isinstance(request.get("Command"), str):
            return None
        if request["Command"] == "PowerAssertion" and request.get("Params") == {"Enable": False}:
            self.offs = getattr(self, "offs", 0) + 1
            delay = self.phone.flags.get("ATCHangUpAfterSync")
            if self.offs == 2 and delay is not None:
                time.sleep(delay)
                return False
        return self.InterSteps(request["Command"], request.get("Params"))

    def InterSteps(self, command, params=None):
        """Runs the script's steps for the command; False when the phone hung up."""
        script = self.phone.scenario.services.get("ATC", {})
        steps = script.get(command)
        if steps is None:
            steps = self.InterDefaultSteps(command, params)
        for step in steps:
            if "Delay" in step:
                time.sleep(step["Delay"])
            if step.get("Close"):
                return False
            if "Send" in step:
                self.InterNoteGrappa(step["Send"])
                self.Send(step["Send"])
        return None

    def InterDefaultSteps(self, command, params):
        """The default answers; MetadataSyncFinished asks for the tracks the uploaded media plist inserts and the
        photos the photo-sync list adds, and the last of their AssetCompleted gets SyncFinished."""
        if command == "MetadataSyncFinished":
            types = params.get("SyncTypes") if isinstance(params, dict) else None
            self.photo_sync = isinstance(types, dict) and "Photo" in types
            self.media_sync, self.delivered = isinstance(types, dict) and "Media" in types, {}
            self.wanted = {asset: "Media" for asset in uploaded_tracks(self.phone.root)}
            self.wanted.update((asset, "Ringtone") for asset in uploaded_tracks(self.phone.root, RINGTONE_PLISTS))
            if self.photo_sync:
                photos = photosync.wanted_photos(self.phone.root)
                data = int(self.phone.flags.get("PhotoDataAssets", 0) or 0)
                self.wanted.update((a, "Data" if i < data else "Photo") for i, a in enumerate(photos))
            manifest = {}
            for asset, data_class in self.wanted.items():
                manifest.setdefault(data_class, []).append({"AssetID": asset})
            steps = [{"Send": message("AssetManifest", {"AssetManifest": manifest})}]
            if self.photo_sync and not self.wanted:
                steps += self.InterFinish()
            elif not self.wanted:
                self.InterTakeMedia()
            return steps
        if command == "AssetCompleted" and isinstance(params, dict):
            wanted = getattr(self, "wanted", {})
            asset = params.get("AssetID")
            if wanted.pop(asset, None) is not None:
                self.InterCheckAsset(asset, params)
                if params.get("Dataclass") == "Media" and re.match(r"^-?\d+$", asset):
                    self.delivered[int(asset)] = mediatake.file_asset(self.phone.root, asset, params.get("AssetPath"))
                if not wanted:
                    return self.InterFinish()
            return []
        return DEFAULT_SCRIPT.get(command, [])

    def InterFinish(self):
        """SyncFinished, after the photo-sync list of a photo sync is applied."""
        if getattr(self, "photo_sync", False):
            self.photo_sync = False
            photosync.finish_sync(self.phone)
        self.InterTakeMedia()
        return [{"Send": message("SyncFinished")}]

    def InterTakeMedia(self):
        """After a media sync: the delivered tracks filed and the media Sync plist applied to the media library
        (`iossim/mediatake.py`; logged under "mediatake")."""
        if getattr(self, "media_sync", False):
            self.media_sync = False
            delivered = {k: v for k, v in self.delivered.items() if v is not None}
            self.phone.LogRequest("mediatake", {"Applied": mediatake.apply_sync(self.phone.root, delivered)})

    def InterCheckAsset(self, asset, params):
        """Logs (service "asset") where the completed asset lies and its size: a media asset in /Airlock/Media,
        a photo asset (with the verdict on its trailer) under Photos/Thumbs."""
        if params.get("Dataclass") in ("Photo", "Data"):
            path = photosync.asset_file(self.phone.root, asset)
            entry = {"Verdict": photosync.check_asset(path, asset)}
        else:
            path = os.path.join(self.phone.root, "Airlock", "Media", asset)
            entry = {}
        entry.update({"AssetID": asset, "Dataclass": params.get("Dataclass"), "Path": params.get("AssetPath"),
                      "Size": os.path.getsize(path) if path and os.path.isfile(path) else None})
        self.phone.LogRequest("asset", entry)

    def InterNoteGrappa(self, value):
        """Keeps the Grappa of a ReadyForSync sent, which the Sync plist signature is checked with."""
        params = value.get("Params") if isinstance(value, dict) else None
        info = params.get("DeviceInfo") if isinstance(params, dict) else None
        if isinstance(info, dict) and isinstance(info.get("Grappa"), bytes):
            self.phone.sent_grappa = info["Grappa"]


services.register("com.apple.atc", AirTrafficControl.Serve)


MEDIA_PLISTS = os.path.join("iTunes_Control", "Sync", "Media")
RINGTONE_PLISTS = os.path.join("iTunes_Control", "Ringtones", "Sync")


def uploaded_tracks(root, folder=MEDIA_PLISTS):
    """The sync ids the newest uploaded Sync plist of the folder (media or ringtones) inserts (as asset IDs)."""
    folder = os.path.join(root, folder)
    try:
        names = [n for n in os.listdir(folder) if re.match(r"^Sync_[0-9A-F]{8}\.plist$", n)]
    except OSError:
        return []
    if not names:
        return []
    newest = max(names, key=lambda n: os.stat(os.path.join(folder, n)).st_mtime_ns)
    try:
        with open(os.path.join(folder, newest), "rb") as f:
            plist = plistlib.load(f)
    except Exception:  # noqa: BLE001 - a plist the phone cannot read asks for nothing
        return []
    return [str(op["pid"]) for op in plist.get("operations", [])
            if isinstance(op, dict) and op.get("operation") == "insert_track" and isinstance(op.get("pid"), int)]
