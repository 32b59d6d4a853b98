// Device object: the one operation left of the former stand-ins, the backup summary read from a backup folder.
// Every other operation is built in its own file.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/DatabaseParse/Backup/IOSBackupRequests.h"

// The backup summary is read from the folder.
int CIOSDevice::GetBackupInfo(std::string& folder, std::string& json) {
  return zu::backup::BackupSummary(folder, json) ? 0 : -1;
}
