// Probe commands for the device's media-library model.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is "medialib" with one of these words after it: none (the device's model, made and
// parsed on first need, as one line: items, ids, media types, playlists with members and artwork paths), parse
// (Parse once more), reset (Reset with the pause given in MS), art SYNCID OUT (GetShortCut); fills out and
// returns true. False for any other command.
bool RunMediaLibraryCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
