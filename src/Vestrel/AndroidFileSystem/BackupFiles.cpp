// File access of the backup reader.
#include "Vestrel/AndroidFileSystem/BackupFiles.h"

#include <dirent.h>

#include <fstream>
#include <list>

#include "FileEnum.h"
#include "JsonField.h"
#include "JsonText.h"

namespace {

// Folders below a backup folder that the size walk enters.
constexpr int kBackupWalkDepthLimit = 128;

}  // namespace

void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line))
    read(line);
}

void ReadContactLines(const std::string& path, Tavro_ContactInfoList& contacts) {
  ReadBackupLines(path, [&](const std::string& line) {
    CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, line, contacts, Tavro_OperationType_Add);
  });
}

bool IsListableFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr)
    return false;
  closedir(dir);
  return true;
}

void ReadBackupInfoFile(const std::string& path, Tavro_BackupInfo& info) {
  bool found = false;
  ReadBackupLines(path, [&](const std::string& line) {
    Json::Value root;
    if (found || !zu::ParseJson(line, root))
      return;
    found = true;
    info.BackupDate = zu::JsonText(root, "BackupDate");
    info.DeviceName = zu::JsonText(root, "DeviceName");
    info.DeviceType = zu::JsonText(root, "DeviceType");
    info.SerialNum = zu::JsonText(root, "SerialNum");
    info.OSVer = zu::JsonText(root, "OSVer");
  });
}

double BackupFolderSize(const std::string& folder) {
  std::list<boost::shared_ptr<FileEnumInfo>> scratch;
  unsigned long long total = 0;
  CFileEnum::RecurseEnumFilePathEx(EnumType_All, folder, 1, kBackupWalkDepthLimit, scratch, &total);
  return static_cast<double>(total);
}
