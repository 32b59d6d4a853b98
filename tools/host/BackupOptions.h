// The host's own backup options: the key material of a backup's property list and a test decryption walk.
#pragma once

#include <string>

#include "HostOptions.h"

class ITavroMonitorAddin;

namespace host {

// Takes --backup-keys and --decrypt with their value; false for any other option.
bool ParseBackupOption(const std::string& option, const std::string& value, HostOptions& options);
bool IsBackupOption(const std::string& option);
// Runs them on the initialised monitor, one line each.
void RunBackupOptions(ITavroMonitorAddin& monitor, const HostOptions& options);

}  // namespace host
