// Probe commands for the notes and bookmarks operations.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of: notes (GetNotes: its code and the list handed over, null when none),
// updatenotes JSON, deletenotes JSON, bookmarks (GetBookmark), updatebookmarks JSON (their code and result); fills
// out and returns true. False for any other command.
bool RunNotesCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
