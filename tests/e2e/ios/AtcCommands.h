// Probe commands for the device's media sync session.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is "atc":
//   atc connect [media] [photo]  the session reset, given the iTunes database and media library and/or the photo
//                                library, then the handshake: {"connect": true when the phone answered}
//   atc state                    the flags, the anchors, the asset map and the phone's Grappa file (mode, hex bytes)
//   atc reset, atc release       the session's Reset and ATHostConnectionRelease
//   atc wait MS POLL             the handshake's wait and poll, in milliseconds
//     [MANIFEST SHORT TRY PAUSE]     and the sync's manifest waits, asset tries and pause before a file
//   atc queue FILE TYPE          the file imported into the database (read from the phone on first need) and the
//                                media library model as a music import does; nothing uploaded: {"queued", "SyncID"}
//   atc rename PID NAME          the playlist renamed in both (UpdatePlaylistName)
//   atc plists                   GenCigPlist: {"result", "uploads": {local file: device path}}
// and "mediasync":
//   mediasync music FILE... [cancel N]  the files imported into the database and the model, then Sync; the flag
//                                       set with the N-th progress report (0: before the sync)
//   mediasync delete SYNCID             the track deleted from both, then Sync
//   mediasync none                      Sync without models
//   each answers {"result", "progress": [[kind, index, text, total, done]...], "failed": GetHostMessage}
//   mediasync mthmb FILE PATH           CreateImageMthmb of a photo of FILE at PATH (UUID A0..AF): {"written"}
// Fills out and returns true; false for any other command.
bool RunAtcCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
