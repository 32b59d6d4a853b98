// Backup folder reader: one backup's summary, the list of backups in a folder and the folder walk that sizes them.
#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "FileEnum.h"
#include "JsonWriter.h"
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"
#include "Kelvoro/DatabaseParse/Backup/BackupInfoPlist.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

// Reads backup folders on disk: it loads their property lists, fills one summary record and adds
// up file sizes. LoadBackup and GetAllBackupsFromDir both go through InterLoadInfoPlist first,
// because it creates the m_pBackupInfo record they then write into. LoadBackup leaves its answer
// in that record. GetAllBackupsFromDir reuses the member for each candidate folder and writes the
// accepted ones to JSON, so afterwards the member holds the last folder loaded, accepted or not.
constexpr int kMaxWalkDepth = 128;

// Uses stat, so a link counts as what it points to, and a link to nothing counts as absent.
bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

bool IsFile(const std::string& path) { return zu::filesystem::file_utility::is_file(path.c_str()); }

// Whether the folder's Manifest.plist says the backup is encrypted; false when it cannot tell.
bool ReadEncrypt(const std::string& folder) {
  CBackupInfoPlist manifest;
  std::string text;
  // The flag is read as text and then as a number: "1" means encrypted, while "0" or a text
  // without leading digits means not encrypted.
  return manifest.Load(zu::backup::FindBackupFile(folder, "Manifest.plist")) &&
         GetVariantValue2(manifest.m_result, "IsEncrypted", text) && atoi(text.c_str()) != 0;
}

// Bytes of the regular files of the folder's tree, each entry taken as it is (lstat): a link counts nothing and
// leads nowhere, so links to "/", chains of links and ".." links add no size.
long long TreeSize(const std::string& folder, int depth = 1) {
  // A folder that cannot be opened leaves the pointer null, so the loop never starts and the
  // folder counts as 0 bytes; closedir is not called on null.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  long long total = 0;
  while (const dirent* entry = dir ? readdir(dir.get()) : nullptr) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    const std::string path = zu::filesystem::path_utility::combine(folder.c_str(), entry->d_name, "/");
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
      continue;
    // The top folder is depth 1, so a folder at depth 128 still has its files counted but its
    // subfolders are not entered. The bound also limits open directories, since each level keeps
    // its own open while it recurses.
    if (S_ISREG(info.st_mode))
      total += static_cast<long long>(info.st_size);
    else if (S_ISDIR(info.st_mode) && depth < kMaxWalkDepth)
      total += TreeSize(path, depth + 1);
  }
  return total;
}

}  // namespace

void RecurseEnumFilePathEx2(EnumType flags, std::string folder, int depth, int limit,
                            std::list<boost::shared_ptr<FileEnumInfo>>& entries, long long* total) {
  unsigned long long sum = 0;
  // Adds the by-path flag only when folders are asked for; other flags pass through unchanged.
  const int byPath = (flags & EnumType_Dir) ? EnumType_DirByPath : 0;
  CFileEnum::RecurseEnumFilePathEx(static_cast<EnumType>(flags | byPath), folder, depth, limit, entries,
                                   total ? &sum : nullptr);
  // The walk's sum is added to what the caller's total already holds, so the caller must
  // initialise it.
  if (total)
    *total += static_cast<long long>(sum);
}

bool CIOSBackupParse::InterLoadInfoPlist(const std::string& folder) {
  CBackupInfoPlist info;
  if (!info.Load(zu::backup::FindBackupFile(folder, "Info.Plist")))
    return false;
  // Replaced only after the plist has loaded, so a failed load keeps the earlier record. The
  // getters' results are not checked: a text that cannot be read does not fail the load.
  m_pBackupInfo.reset(new Tavro_BackupInfo());
  info.GetBackupDate(m_pBackupInfo->BackupDate);
  info.GetDeviceName(m_pBackupInfo->DeviceName);
  info.GetProductType(m_pBackupInfo->DeviceType);
  info.GetUniqueIdentify(m_pBackupInfo->SerialNum);
  info.GetOSVersion(m_pBackupInfo->OSVer);
  m_pBackupInfo->Directory = folder;
  return true;
}

bool CIOSBackupParse::LoadBackup(const std::string& folder) {
  if (!Exists(folder) || !InterLoadInfoPlist(folder))
    return false;
  m_pBackupInfo->Encrypt = ReadEncrypt(folder);
  m_pBackupInfo->Size = 0;
  m_pBackupInfo->Size = static_cast<double>(TreeSize(folder));
  return true;
}

bool CIOSBackupParse::GetAllBackupsFromDir(const std::string& folder, std::string& json) {
  if (!Exists(folder))
    return false;
  std::list<boost::shared_ptr<FileEnumInfo>> folders;
  RecurseEnumFilePathEx2(EnumType_Dir, folder, 1, 1, folders, nullptr);
  std::string text;
  zu::CJsonTextWriter writer(text);
  writer.StartArray();
  for (const auto& entry : folders) {
    const std::string& path = entry->m_strPath;
    using zu::backup::FindBackupFile;
    // A folder failing a check is skipped, not reported as an error, so a folder without backups
    // yields an empty array and true.
    if (!IsFile(FindBackupFile(path, "Info.Plist")) || !InterLoadInfoPlist(path) ||
        !IsFile(FindBackupFile(path, "Status.plist")) || !IsFile(FindBackupFile(path, "Manifest.plist")))
      continue;
    m_pBackupInfo->Encrypt = ReadEncrypt(path);
    // Either manifest form is enough: the database or the older mbdb file.
    if (!IsFile(FindBackupFile(path, "Manifest.db")) && !IsFile(FindBackupFile(path, "Manifest.mbdb")))
      continue;
    writer.StartObject();
    writer.Member("BackupDate", m_pBackupInfo->BackupDate);
    writer.Member("DeviceName", m_pBackupInfo->DeviceName);
    writer.Member("Directory", path);
    writer.Member("Encrypt", m_pBackupInfo->Encrypt);
    writer.Member("OSVer", m_pBackupInfo->OSVer);
    // The walk comes after all the checks, so rejected folders cost no tree walk. The size goes
    // straight to the JSON; the record's own Size is not set here.
    writer.Member("Size", static_cast<double>(TreeSize(path)));
    writer.EndObject();
  }
  writer.EndArray();
  json = text;
  return true;
}
