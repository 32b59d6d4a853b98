// Device object: backups and restores through the backup engine, the summary of a backup folder, and single files
// fetched by a selective backup.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <set>
#include <vector>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackupRequests.h"
#include "filesystem/path_utility.h"

namespace {

constexpr int kNotesVersion = 900;  // from here on the notes live in NoteStore.sqlite
const char kNoteStore[] = "NoteStore.sqlite";
const char kOldNotes[] = "/var/mobile/Library/Notes/notes.sqlite";

// Deleter for the shared pointer of GetBackupInstance: the engine is destroyed as the CIOSBackup
// it was created as, not through its interface.
void InterDelete(CIOSBackup* engine) { delete engine; }

// Leaves in the folder only the wanted copies (with their journals): the rest of the phone's data goes.
void InterPrune(const std::string& folder, const std::map<std::string, std::string>& files) {
  // Paths are compared as plain text, so the map's copies must be spelled as the directory walk
  // spells them, starting with the same folder string. A file that did not arrive adds only "",
  // "-wal" and "-shm", which match no path found under the folder.
  std::set<std::string> kept;
  for (const auto& entry : files) {
    for (const char* suffix : {"", "-wal", "-shm"})
      kept.insert(entry.second + suffix);
  }
  boost::system::error_code error;
  std::vector<boost::filesystem::path> entries;
  // The entries are gathered first and removed afterwards, so the walk does not run over a tree
  // that is changing. An error ends the walk, and only what was found until then is pruned.
  for (boost::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  // Deepest first, so that folders are looked at once emptied.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // The status is taken without following links, so a link to a folder is treated as a file and
    // only the link itself can go.
    if (boost::filesystem::is_directory(boost::filesystem::symlink_status(*it, error)))
      boost::filesystem::remove(*it, error);  // only when empty
    else if (!kept.count(it->string()))
      boost::filesystem::remove(*it, error);
  }
}

}  // namespace

boost::shared_ptr<ITavroBackup> CIOSDevice::GetBackupInstance() {
  return boost::shared_ptr<ITavroBackup>(new CIOSBackup(this), &InterDelete);
}

int CIOSDevice::Backup(std::string& folder, TavroProgress progress, int* cancel, void* user) {
  CIOSBackup engine(this);
  // The null map asks for no particular files; the two fetches below pass one, which the engine
  // fills with local paths.
  return engine.Backup(folder, progress, cancel, user, nullptr);
}

int CIOSDevice::Restore(std::string& folder, std::string& password, TavroProgress progress, void* user) {
  CIOSBackup engine(this);
  return engine.Restore(folder, password, progress, user);
}

// The backup summary is read from the folder.
int CIOSDevice::GetBackupInfo(std::string& folder, std::string& json) {
  return zu::backup::BackupSummary(folder, json) ? 0 : -1;
}

int CIOSDevice::GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress) {
  std::string folder;
  // The temporary folder's helper can throw; the host gets a result code instead of the exception.
  try {
    folder = zu::filesystem::path_utility::get_tmpdata_dir();
  } catch (const boost::filesystem::filesystem_error&) {
    return CIOSBackup::kFileFailed;
  }
  CIOSBackup engine(this);
  int cancel = 0;
  char user[] = "";
  const int code = engine.Backup(folder, progress, &cancel, user, &files);
  // An empty path marks a file that did not arrive. One arrived copy is enough to keep the folder,
  // because the map handed back points into it; with none, the whole folder goes. This happens
  // whatever the engine's code was, and that code is returned unchanged.
  bool copied = false;
  for (const auto& entry : files)
    copied = copied || !entry.second.empty();
  boost::system::error_code error;
  if (copied)
    InterPrune(folder, files);
  else
    boost::filesystem::remove_all(folder, error);
  return code;
}

int CIOSDevice::GetBackSqlite(std::string& folder, std::string& sms, std::string& addressBook, std::string& callHistory,
                              std::string& notes, std::string& calendar, std::string& bookmarks, std::string& history,
                              std::string& photos) {
  const bool noteStore = OSVersion() >= kNotesVersion;
  // Keys and outputs are paired by position: entry i of one belongs to entry i of the other, so an
  // addition or a change of order must be made in both.
  const char* const keys[] = {"/var/mobile/Library/SMS/sms.db",
                              "/var/mobile/Library/AddressBook/AddressBook.sqlitedb",
                              "/var/mobile/Library/CallHistoryDB/CallHistory.storedata",
                              noteStore ? kNoteStore : kOldNotes,
                              "/var/mobile/Library/Calendar/Calendar.sqlitedb",
                              "/var/mobile/Library/Safari/Bookmarks.db",
                              "Library/Safari/History.db",
                              "/PhotoData/Photos.sqlite"};
  std::string* const outputs[] = {&sms, &addressBook, &callHistory, &notes, &calendar, &bookmarks, &history, &photos};
  // The old notes database is asked for on every version. From 900 on that makes nine wanted
  // files, with only NoteStore.sqlite handed out as the notes; below 900 the key is already there,
  // emplace adds nothing, and eight remain.
  std::map<std::string, std::string> wanted{{kOldNotes, ""}};
  for (const char* key : keys)
    wanted.emplace(key, "");
  CIOSBackup engine(this);
  int cancel = 0;
  char user[] = "";
  // This is the only code passed on as a failure. After any other, the caller tells what arrived
  // by which outputs are not empty.
  if (engine.Backup(folder, TavroProgress(), &cancel, user, &wanted) == CIOSBackup::kRestoreFailed)
    return CIOSBackup::kRestoreFailed;
  for (size_t i = 0; i < sizeof(keys) / sizeof(keys[0]); ++i)
    *outputs[i] = wanted[keys[i]];
  return 0;
}
