// The record files of an Android backup (contacts, messages, call history) as the host's JSON arrays.
#include "JsonCovert.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/AndroidFileSystem/BackupFiles.h"

namespace {

// Every line read as a JSON array of records marked Add, the list written back as one array.
template <typename List>
void ReadRecordFile(const std::string& path, std::string& result) {
  List records;
  ReadBackupLines(path,
                  [&](const std::string& line) { CJsonConvert::JsonConvert(line, records, Tavro_OperationType_Add); });
  CJsonConvert::JsonConvert(records, result);
}

}  // namespace

bool CAndroidBackupParse::GetContactInfo(const std::string& path, std::string& result) {
  Tavro_ContactInfoList contacts;
  ReadBackupLines(path, [&](const std::string& line) {
    CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, line, contacts, Tavro_OperationType_Add);
  });
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, contacts, result, true);
  return true;
}

bool CAndroidBackupParse::GetSMSInfo(const std::string& path, std::string& result) {
  ReadRecordFile<Tavro_SMSInfoList>(path, result);
  return true;
}

bool CAndroidBackupParse::GetCallHistoryInfo(const std::string& path, std::string& result) {
  ReadRecordFile<Tavro_CallHistoryInfoList>(path, result);
  return true;
}
