// The browsing view of one Android backup folder: a small tree of its record files and app packages.
#include <string>
#include <utility>
#include <vector>

#include "JsonCovert.h"
#include "JsonWriter.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/AndroidFileSystem/BackupFiles.h"
#include "filesystem/file_utility.h"

namespace {

// LoadBackupView gathers one entry per file in a list and writes JSON only once the list is
// complete. The record files come first, under fixed phone paths, then the packages, whose phone
// paths are made from the app names read out of the app list. That list must therefore be read
// before the package folder is walked. The member record is neither read nor changed.
struct ViewEntry {
  std::string phonePath;
  std::string realPath;
  long long size;
};

void WriteEntry(zu::CJsonTextWriter& out, const ViewEntry& entry) {
  out.StartObject();
  out.Member("ModifyTime", "");
  out.Member("PhonePath", entry.phonePath);
  out.Member("RealPath", entry.realPath);
  // The size is written as a double, which is exact up to 2^53 bytes.
  out.Member("Size", static_cast<double>(entry.size));
  out.Member("Type", static_cast<int>(Tavro_FileType_File));
  out.EndObject();
}

void WriteFunction(zu::CJsonTextWriter& out, const char* key, const char* path) {
  out.Key(key);
  out.StartObject();
  out.Member("NodeName", "/");
  out.Member("Path", path);
  out.EndObject();
}

// The display name of the first app whose package name the path contains; empty without one.
std::string AppNameFor(const std::string& path, const Tavro_APPInfoList& apps) {
  for (const auto& app : apps)
    if (path.find(app->ID) != std::string::npos)
      return app->ShowName;
  return std::string();
}

}  // namespace

bool CAndroidBackupParse::LoadBackupView(const std::string& folder, std::string& result) {
  // The order here is the order of the entries in the result.
  static const std::pair<const char*, const char*> kRecordFiles[] = {{kMessageFile, "/SMS"},
                                                                     {kContactFile, "/Contact"},
                                                                     {kCallHistoryFile, "/CallHistory"},
                                                                     {kBookMarkFile, "/BookMark"}};
  if (!IsListableFolder(folder))
    return false;
  std::vector<ViewEntry> entries;
  for (const auto& file : kRecordFiles) {
    const std::string real = folder + "/" + file.first;
    // All four files are required here, whereas LoadBackup takes a missing one as having no
    // records.
    if (!zu::filesystem::file_utility::is_file_exist(real.c_str()))
      return false;
    entries.push_back({file.second, real, zu::filesystem::file_utility::get_filesize(real.c_str())});
  }

  Tavro_APPInfoList apps;
  ReadBackupLines(folder + "/" + kAppListFile,
                  [&](const std::string& line) { CJsonConvert::JsonConvert_2(line, apps); });
  // The walk's root is the backup folder, not the package folder, so a link among the packages may
  // lead elsewhere within the backup. A missing package folder adds no entries and is no failure.
  WalkBackupFolder(folder, folder + "/" + kPackageFolder, 1, [&](const BackupEntry& package) {
    // A package that matches no app is still listed, with the bare phone path "/APP/".
    if (!package.folder)
      entries.push_back({"/APP/" + AppNameFor(package.path, apps), package.path, package.size});
  });

  std::string text;
  zu::CJsonTextWriter out(text);
  out.StartObject();
  out.Key("Files");
  out.StartArray();
  out.StartObject();
  // The root node has no file behind it, hence the empty real path and the size -1.
  out.Member("PhonePath", "/");
  out.Member("RealPath", "");
  out.Member("Size", -1);
  out.Member("Type", static_cast<int>(Tavro_FileType_Directory));
  out.EndObject();
  for (const ViewEntry& entry : entries)
    WriteEntry(out, entry);
  out.EndArray();
  out.Key("Functions");
  out.StartObject();
  WriteFunction(out, "Contact", "/Contact");
  WriteFunction(out, "SMS", "/SMS");
  out.EndObject();
  out.EndObject();
  // The result is assigned only here, after every return of false, so a failed call leaves the
  // caller's text as it was.
  result = std::move(text);
  return true;
}
