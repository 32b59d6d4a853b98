"""com.apple.atc: the media sync service in the framing and messages of the library's AirTrafficHost layer
(platform/AirTrafficHost/AirTrafficHost.h; real phones may speak another format).

Every message of the computer is logged under "com.apple.atc". The phone answers by a script, Services "ATC":
the computer's command -> the steps run when it arrives ("Connect": when the connection opens), each one of
{"Send": a value, sent as a binary property list (a value that is no dictionary is a malformed message)},
{"Delay": seconds}, {"Close": true} (the phone hangs up). A command the script leaves out gets the default
steps below; an empty list answers nothing. Replies can also be spoiled by the flag "Hostile" (Where
"com.apple.atc", e.g. Mode "huge" for a 2 GiB length)."""
import time

from .. import services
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
        return self.InterSteps(request["Command"])

    def InterSteps(self, command):
        """Runs the script's steps for the command; False when the phone hung up."""
        script = self.phone.scenario.services.get("ATC", {})
        for step in script.get(command, DEFAULT_SCRIPT.get(command, [])):
            if "Delay" in step:
                time.sleep(step["Delay"])
            if step.get("Close"):
                return False
            if "Send" in step:
                self.InterNoteGrappa(step["Send"])
                self.Send(step["Send"])
        return None

    def InterNoteGrappa(self, value):
        """Keeps the Grappa of a ReadyForSync sent, which the Sync plist signature is checked with."""
        params = value.get("Params") if isinstance(value, dict) else None
        info = params.get("DeviceInfo") if isinstance(params, dict) else None
        if isinstance(info, dict) and isinstance(info.get("Grappa"), bytes):
            self.phone.sent_grappa = info["Grappa"]


services.register("com.apple.atc", AirTrafficControl.Serve)
