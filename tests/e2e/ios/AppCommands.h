// Probe commands for a device's apps: its app operations, and a listing by an app manager of the probe's own.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// Runs the command when it is one of:
//   apps SIZES USER                  GetApp: its code and the list handed back (absent when none was)
//   applist SIZES                    a manager's GetAppList: its code and every record with SignKind
//   appinstall JSON, appuninstall JSON
//   appbackup KIND CANCEL JSON       CANCEL: "-" never, "now" set before, or a local path: set once it exists
// The operations answer {"rc", "progress"}; fills out and returns true. False for any other command.
bool RunAppCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
