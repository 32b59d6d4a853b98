// The monitor's backup-folder requests and the device's backup summary, each on a reader of its own.
#pragma once

#include <string>

#include <json/json.h>

namespace zu {
namespace backup {

// Answers the backup-folder request named by msg: true with code 0 (result set to the answer) or 3004 (result
// untouched); false when msg names no such request.
bool InvokeBackupRequest(const std::string& msg, const Json::Value& request, std::string& result, int& code);
// The summary object of one backup folder into json; false, json untouched, when it cannot be read.
bool BackupSummary(const std::string& folder, std::string& json);

}  // namespace backup
}  // namespace zu
