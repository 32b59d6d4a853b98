// The probe device's fetch roads: a backup by afc2 copies and a prepared relay archive.
#include "ProbeDevice.h"

#include <fstream>

#include <boost/filesystem.hpp>

#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Sqlite3/SqliteOperator.h"
#include "filesystem/path_utility.h"

namespace {

constexpr int kAllArrived = 2010;
constexpr int kNoConnection = 3000;
// Where a phone keeps the newer notes database, and the drawings' pictures beside it.
const char kAppGroups[] = "/var/mobile/Containers/Shared/AppGroup";
const char kNoteStoreName[] = "NoteStore.sqlite";
const char kPictures[] = "FallbackImages/";

// The phone path of a wanted file: a full path as it is, a bare name found below the app groups; "" when none.
std::string PhonePath(CIOSFileSystem& phone, const std::string& key) {
  if (key.find('/') != std::string::npos)
    return key;
  Tavro_FileInfoList entries;
  unsigned long long total = 0;
  phone.EnumFileList(kAppGroups, 0, 1, &total, entries);
  for (const auto& entry : entries) {
    if (entry->ShowName == key && entry->FileType != Tavro_FileType_Directory)
      return entry->Path;
  }
  return std::string();
}

// The identifiers of the drawings a notes database lists.
std::vector<std::string> Drawings(const std::string& database) {
  std::vector<std::string> ids;
  CSqliteDb db;
  db.OpenReadOnly(database.c_str());
  CSqliteOperator rows(db);
  rows.PrepareSQL("select ZIDENTIFIER from ZICCLOUDSYNCINGOBJECT where ZTYPEUTI = 'com.apple.drawing'");
  while (rows.Next()) {
    std::string id;
    rows >> id;
    ids.push_back(id);
  }
  return ids;
}

}  // namespace

int CProbeDevice::GetFileReplay(const std::string& sources, const std::string& file) {
  if (m_strRelayArchive.empty())
    return CIOSDevice::GetFileReplay(sources, file);
  // Copied by streams: the archive may lie on another file system than the temporary area.
  std::ifstream in(m_strRelayArchive, std::ios::binary);
  std::ofstream out(file, std::ios::binary);
  if (!in.is_open() || !out.is_open())
    return 103;
  out << in.rdbuf();
  out.flush();
  return out.bad() ? 103 : 0;
}

int CProbeDevice::GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress) {
  if (!m_bBackupByAfc2)
    return CIOSDevice::GetFilByBackup(files, progress);
  afc_connection* afc = nullptr;
  if (OpenVendContainerFileSystem("SYSTEM", &afc) != 0 || !afc)
    return kNoConnection;
  CIOSFileSystem phone(afc);
  const std::string folder = zu::filesystem::path_utility::get_tmpdata_dir();
  int copies = 0;
  // Copies a phone file into the folder under a number of its own; "" when it cannot be read.
  auto copy = [&](const std::string& path) {
    std::vector<unsigned char> data;
    if (path.empty() || phone.ReadFile(path, data) != 0)
      return std::string();
    const std::string local = folder + std::to_string(++copies);
    std::ofstream(local, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return local;
  };
  size_t arrived = 0;
  std::map<std::string, std::string> pictures;
  for (auto& entry : files) {
    const std::string path = PhonePath(phone, entry.first);
    entry.second = copy(path);
    arrived += !entry.second.empty();
    if (entry.first == kNoteStoreName && !entry.second.empty()) {
      const std::string beside = path.substr(0, path.rfind('/') + 1) + kPictures;
      for (const std::string& id : Drawings(entry.second))
        pictures[id + ".jpg"] = copy(beside + id + ".jpg");
    }
  }
  const size_t wanted = files.size();
  files.insert(pictures.begin(), pictures.end());
  if (copies == 0)
    boost::filesystem::remove_all(folder);
  return arrived == wanted ? kAllArrived : 0;
}
