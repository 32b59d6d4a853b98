// Probe commands for the message and call-history operations and the fetch roads they take.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of: sms (GetSMS: its code and the list handed over, null when none), calls
// (GetCallhistroy), filerelay SOURCE (GetFileReplay into a temporary file, removed after), relayarchive PATH|- (the
// relay hands over that archive); fills out and returns true.
// False for any other command.
bool RunMessageCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
