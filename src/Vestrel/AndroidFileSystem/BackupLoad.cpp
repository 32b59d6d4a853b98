// One Android backup folder read back into a backup record, and the list of the backups below a folder.
#include <string>
#include <vector>

#include "JsonCovert.h"
#include "JsonWriter.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/AndroidFileSystem/BackupFiles.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

// Reads backups at two depths: LoadBackup fills the member record with the summary and all
// records, while GetAllBackupsFromDir reads only summaries into local records and leaves the
// member alone. Both test first that the folder can be listed, because the walks and line readers
// simply deliver nothing for an unreadable folder, which would look like an empty one.
std::string Entry(const std::string& folder, const char* name) {
  return zu::filesystem::path_utility::combine(folder.c_str(), name, "/");
}

}  // namespace

bool CAndroidBackupParse::LoadBackup(const std::string& folder) {
  // The record is replaced before the folder is tested, so a failed load does not leave the
  // previous backup's data in the member.
  m_pBackupInfo.reset(new Tavro_BackupInfo());
  Tavro_BackupInfo& info = *m_pBackupInfo;
  if (!IsListableFolder(folder))
    return false;
  ReadBackupInfoFile(Entry(folder, kInfoFile), info);
  info.Encrypt = false;
  info.Size = BackupFolderSize(folder);
  ReadContactLines(Entry(folder, kContactFile), info.ContactList);
  ReadRecordLines(Entry(folder, kMessageFile), info.SMSList);
  ReadRecordLines(Entry(folder, kCallHistoryFile), info.CallHistoryList);
  ReadRecordLines(Entry(folder, kBookMarkFile), info.BookMarkList);
  ReadBackupLines(Entry(folder, kAppListFile),
                  [&](const std::string& line) { CJsonConvert::JsonConvert_2(line, info.APPList); });
  return true;
}

bool CAndroidBackupParse::GetAllBackupsFromDir(const std::string& folder, std::string& result) {
  if (!IsListableFolder(folder))
    return false;
  std::vector<std::string> folders;
  // The paths are collected first, so this walk is over before each backup gets its own size walk.
  WalkBackupFolder(folder, folder, 1, [&](const BackupEntry& entry) {
    if (entry.folder)
      folders.push_back(entry.path);
  });
  std::string text;
  zu::CJsonTextWriter out(text);
  out.StartArray();
  for (const std::string& backup : folders) {
    if (!zu::filesystem::file_utility::is_file_exist(Entry(backup, kInfoFile).c_str()))
      continue;
    Tavro_BackupInfo info;
    ReadBackupInfoFile(Entry(backup, kInfoFile), info);
    out.StartObject();
    out.Member("BackupDate", info.BackupDate);
    out.Member("DeviceName", info.DeviceName);
    out.Member("Directory", backup);
    out.Member("Encrypt", false);
    out.Member("OSVer", info.OSVer);
    // Each size costs a walk of the whole backup tree.
    out.Member("Size", BackupFolderSize(backup));
    out.EndObject();
  }
  out.EndArray();
  result = std::move(text);
  return true;
}
