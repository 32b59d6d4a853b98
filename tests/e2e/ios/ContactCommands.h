// Probe commands for the contact operations of the device object.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of: contacts (GetContact: its code and the list handed over, null when
// none), groups (GetContactGroup), updatecontacts JSON, updategroups JSON, syncpause MS (the pause between
// MobileSync start attempts); fills out and returns true. False for any other command.
bool RunContactCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
