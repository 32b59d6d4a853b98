// Probe commands for the device information, battery and control operations.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of: info, infojson MEDIA, battery, name, setname NAME, invoke JSON,
// rootdir, itunes 0|1, zip FOLDER FILE, shot PATH, workdir FOLDER (the library's work folder),
// vend NAME (the root listing of the connection handed out), unvend (closes the last one vended); fills out and returns
// true. False for any other command.
bool RunDeviceCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
