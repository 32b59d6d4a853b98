// Backup folder reader: the view of one backup, its manifest's files with their stored copies and the places
// of its message, camera-roll, contact and notes data.
#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"

#include <sys/stat.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "JsonWriter.h"
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "Kelvoro/DatabaseParse/Backup/StoredFiles.h"
#include "filesystem/file_utility.h"

namespace {

// From this iOS version integer on, notes live in the notes app's group folder.
constexpr int kNoteStoreVersion = 1100;

// The version text's first three parts ("0" for missing ones) joined and read as a decimal integer; 0 when the
// joined text is not a number that fits.
int VersionInteger(const std::string& version) {
  std::string joined;
  size_t start = 0;
  int parts = 0;
  for (; parts < 3 && start <= version.size(); ++parts) {
    size_t end = version.find('.', start);
    if (end == std::string::npos)
      end = version.size();
    joined += version.substr(start, end - start);
    start = end + 1;
  }
  for (; parts < 3; ++parts)
    joined += "0";
  if (joined.empty() || joined.size() > 9)
    return 0;
  for (unsigned char c : joined) {
    if (!std::isdigit(c))
      return 0;
  }
  return atoi(joined.c_str());
}

// The file's size in its low 32 bits as a signed number; 0 when nothing is there.
int WrappedSize(zu::backup::CStoredFiles& stored, const std::string& path) {
  struct stat info;
  if (!stored.Stat(path, info))
    return 0;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(info.st_size)));
}

void WriteNode(zu::CJsonTextWriter& writer, const char* node, const char* folder, const char* path) {
  writer.Key(node);
  writer.StartObject();
  writer.Member("NodeName", folder);
  writer.Member("Path", path);
  writer.EndObject();
}

}  // namespace

bool CIOSBackupParse::LoadBackupView(const std::string& folder, std::string& json) {
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !InterLoadInfoPlist(folder))
    return false;
  const int version = VersionInteger(m_pBackupInfo->OSVer);
  std::string manifest = zu::backup::FindBackupFile(folder, "Manifest.mbdb");
  if (!zu::filesystem::file_utility::is_file(manifest.c_str()))
    manifest = zu::backup::FindBackupFile(folder, "Manifest.db");
  std::string text;
  const std::string none;
  zu::CJsonTextWriter writer(text);
  writer.StartObject();
  writer.Key("Files");
  writer.StartArray();
  // Each entry is written as it is read, so that the reader fills one entry again and again.
  CBackupMbdb reader;
  zu::backup::CStoredFiles stored;
  const bool known = reader.ReadEntries(manifest, stored, [&](boost::shared_ptr<MbdbItem>& item) {
    if (item->phonePath.empty())
      return;
    const bool file = item->type == 1;
    writer.StartObject();
    writer.Member("ModifyTime", "");
    writer.Member("PhonePath", item->phonePath);
    writer.Member("RealPath", file ? item->realPath : none);
    writer.Member("Size", file ? WrappedSize(stored, item->realPath) : -1);
    writer.Member("Type", static_cast<int>(item->type));
    writer.EndObject();
  });
  if (!known)
    return false;
  writer.EndArray();
  writer.Key("Functions");
  writer.StartObject();
  WriteNode(writer, "CameraRoll", "/var/mobile/Media/DCIM/", "");
  WriteNode(writer, "Contact", "/var/mobile/Library/AddressBook/",
            "/var/mobile/Library/AddressBook/AddressBook.sqlitedb");
  if (version < kNoteStoreVersion)
    WriteNode(writer, "Note", "/var/mobile/Library/Notes/", "/var/mobile/Library/Notes/notes.sqlite");
  else
    WriteNode(writer, "Note", "/var/mobile/Applications/com.apple.notes/",
              "/var/mobile/Applications/com.apple.notes/NoteStore.sqlite");
  WriteNode(writer, "SMS", "/var/mobile/Library/SMS/", "/var/mobile/Library/SMS/sms.db");
  writer.EndObject();
  writer.EndObject();
  json.swap(text);
  return true;
}
