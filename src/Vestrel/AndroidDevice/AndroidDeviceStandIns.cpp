// Device operations that come with later features: they answer 7 (or an empty pointer) for now.
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"

int CTavroAndroidDevice::GetDeviceInfo(bool, Tavro_DeviceInfo&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetDeviceInfo(int, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetScreenShortcut(std::string&, TavroProgress, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::SetiTunesAutoStart(bool) { return kAndroidNotSupported; }
int CTavroAndroidDevice::SetDeviceName(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetDeviceName(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::ZipDirToOneFile(std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetIos11NoteData(std::string&, const unsigned char*, int) { return kAndroidNotSupported; }
int CTavroAndroidDevice::SetWallpaper(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetMirrorScreenShort(std::string&, std::string&, int) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetBackSqlite(std::string&, std::string&, std::string&, std::string&, std::string&,
                                       std::string&, std::string&, std::string&, std::string&) {
  return kAndroidNotSupported;;
}
boost::shared_ptr<ITavroBackup> CTavroAndroidDevice::GetBackupInstance() { return boost::shared_ptr<ITavroBackup>(); }
int CTavroAndroidDevice::Backup(std::string&, TavroProgress, int*, void*) { return kAndroidNotSupported; }
int CTavroAndroidDevice::Restore(std::string&, std::string&, TavroProgress, void*) { return kAndroidNotSupported; }
int CTavroAndroidDevice::DeviceInvoke(std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetBatteryState(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetBackupInfo(std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetSMS(TavroListCallback, TavroProgress, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UpdateSMS(std::string&, TavroProgress, std::string&, std::string&) {
  return kAndroidNotSupported;;
}
int CTavroAndroidDevice::DeleteSMS(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetCallhistroy(TavroListCallback, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetBookmark(TavroListCallback, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UpdateBookmark(std::string&, TavroProgress, std::string&, std::string&) {
  return kAndroidNotSupported;;
}
int CTavroAndroidDevice::GetNotes(TavroListCallback, TavroProgress, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UpdateNotes(std::string&, TavroProgress, std::string&, std::string&) {
  return kAndroidNotSupported;;
}
int CTavroAndroidDevice::DeleteNotes(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetContactGroup(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetContact(TavroListCallback, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UpdateContactGroup(std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UpdateContact(std::string&, TavroProgress, std::string&, std::string&) {
  return kAndroidNotSupported;;
}
int CTavroAndroidDevice::UpdateCallhistroy(std::string&, TavroProgress, std::string&, std::string&) {
  return kAndroidNotSupported;;
}
int CTavroAndroidDevice::DeleteCallhistroy(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetApp(int, TavroListCallback, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetAPPIcon(std::string&, int, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UninstallApp(std::string&, TavroProgress) { return kAndroidNotSupported; }
int CTavroAndroidDevice::InstallApp(std::string&, TavroProgress, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::BackupApp(std::string&, int, TavroProgress, int*) { return kAndroidNotSupported; }
int CTavroAndroidDevice::SendMsg(std::string&, std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::Call(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::SetRingtone(std::string&, Tavro_RingtoneMode) { return kAndroidNotSupported; }
int CTavroAndroidDevice::MoveApp(std::string&, int) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetRootDirectory(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetVoiceMemo(TavroListCallback, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::AddVoiceMemo(std::string&, TavroProgress, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::DeleteVoiceMemo(std::string&) { return kAndroidNotSupported; }
