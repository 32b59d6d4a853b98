// Probe commands for the device's iTunes database.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is "mediadb": mediadb list (the phone's database parsed: its tracks, playlists,
// albums and artists, or "parsed": false), mediadb import PATH TYPE PLAYLIST (parsed, the file inserted as a
// track of the type into the playlist, -1 for the master only, saved signed, the media file and then the
// database uploaded; each step's result). Both hold the device's media-library lock. Fills out and returns
// true; false for any other command.
bool RunMediaDbCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
