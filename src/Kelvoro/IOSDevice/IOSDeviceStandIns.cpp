// Device object: operations of modules the library does not have yet (device information, apps, data and
// media catalogues, screenshots). Each answers 7 and touches nothing.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/DatabaseParse/Backup/IOSBackupRequests.h"

namespace {
constexpr int kNotAvailableYet = 7;
}  // namespace

// The backup summary is read from the folder.
int CIOSDevice::GetBackupInfo(std::string& folder, std::string& json) {
  return zu::backup::BackupSummary(folder, json) ? 0 : -1;
}
int CIOSDevice::AddMusicAlbum(std::string&, std::string&) { return kNotAvailableYet; }
int CIOSDevice::DeleteMusicAlbum(std::string&) { return kNotAvailableYet; }
int CIOSDevice::UpdateMusicAlbum(std::string&, std::string&) { return kNotAvailableYet; }
int CIOSDevice::ImportMusic(std::string&, std::string&, TavroProgress, int*, std::string&) { return kNotAvailableYet; }
int CIOSDevice::DeleteMusic(std::string&) { return kNotAvailableYet; }
int CIOSDevice::AddMusicToPlayList(std::string&, std::string&) { return kNotAvailableYet; }
int CIOSDevice::ImportVideo(std::string&, std::string&, TavroProgress, int*, std::string&) { return kNotAvailableYet; }
int CIOSDevice::DeleteVideo(std::string&) { return kNotAvailableYet; }
int CIOSDevice::ImportRingtone(std::string&, TavroProgress, int*, std::string&) { return kNotAvailableYet; }
int CIOSDevice::DeleteRingtone(std::string&) { return kNotAvailableYet; }
