// The record files of an Android backup (contacts, messages, call history) as the host's JSON arrays.
#include "JsonCovert.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/AndroidFileSystem/BackupFiles.h"

// Each method reads its record file line by line into a local list and converts that list to the
// host's JSON; the backup record of the class is not used, so these calls need no LoadBackup
// before them and leave its data alone.
bool CAndroidBackupParse::GetContactInfo(const std::string& path, std::string& result) {
  Tavro_ContactInfoList contacts;
  ReadContactLines(path, contacts);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, contacts, result, true);
  return true;
}

bool CAndroidBackupParse::GetSMSInfo(const std::string& path, std::string& result) {
  Tavro_SMSInfoList messages;
  ReadRecordLines(path, messages);
  CJsonConvert::JsonConvert(messages, result);
  return true;
}

bool CAndroidBackupParse::GetCallHistoryInfo(const std::string& path, std::string& result) {
  Tavro_CallHistoryInfoList calls;
  ReadRecordLines(path, calls);
  CJsonConvert::JsonConvert(calls, result);
  return true;
}
