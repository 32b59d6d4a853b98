// Probe commands for the AFC file system of a device's own connections, below the host-facing layer.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of these, each followed by a JSON object of its members:
//   afcput {"src","dir","name","cancel","offset","text"}  a file to the phone (reports and per-copy fractions)
//   afcget {"src","dst","cancel"}                         a phone file to the computer
//   afcdir {"src","dir","cancel","text"}                  a local folder to the phone
//   afcenum {"dir","level","deepest"}, afcdirsize {"dir","deepest"}, afcdeldir {"dir"}, afcinfo {"path"}
//   afcopen {"dir","name","mode"}                         a file opened (and closed again)
//   afcread {"path","first"}                              reads first bytes, the size, the position, the rest
// "root" picks "USER" (the default) or "SYSTEM", "offset" the time offset where it applies; "cancel" is -1 (never),
// 0 (set before the copy) or n (set by the n-th report). Fills out and returns true; false for any other command.
bool RunAfcCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
