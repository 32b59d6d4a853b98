// Probe commands for the backup engine: captures of wanted files, and backups with a progress sink that cancels.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of: capture KEY... (GetFilByBackup with those keys, "-" alone for an empty map:
// its code and the map), backup FOLDER PROGRESS CANCELAT (a full backup: with PROGRESS 1 a progress sink, with
// CANCELAT > 0 the cancel flag set to 1 at that report, or, without a sink, before the backup); fills out and returns
// true. False for any other command.
bool RunBackupCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
