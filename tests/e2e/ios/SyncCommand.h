// Probe command that reads a data class over MobileSync through a read module collecting its records.
#pragma once

#include <sstream>
#include <string>

#include <json/json.h>

class CIOSDevice;

// "sync CLASS KEY [changes]" (KEY "-" for no iCloud check): fills out with the result, the number of
// batches handed over and the records' identifiers and "Title" texts in order; false for other commands.
bool RunSyncCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out);
