// Device operations that come with later features: they answer 7 (or an empty pointer) for now.
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"

// The parameters are unnamed and unused, so the strings and the int keep the caller's values and
// the callback never runs. A caller has to check the code before reading an output.
int CTavroAndroidDevice::Backup(std::string&, TavroProgress, int*, void*) { return kAndroidNotSupported; }
int CTavroAndroidDevice::Restore(std::string&, std::string&, TavroProgress, void*) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetBackupInfo(std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetApp(int, TavroListCallback, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetAPPIcon(std::string&, int, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UninstallApp(std::string&, TavroProgress) { return kAndroidNotSupported; }
int CTavroAndroidDevice::InstallApp(std::string&, TavroProgress, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::BackupApp(std::string&, int, TavroProgress, int*) { return kAndroidNotSupported; }
// As with the others, no member is consulted, so the answer is the same with or without a phone
// record.
int CTavroAndroidDevice::MoveApp(std::string&, int) { return kAndroidNotSupported; }
