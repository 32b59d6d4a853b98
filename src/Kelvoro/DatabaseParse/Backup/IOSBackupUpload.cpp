// Backup engine: the phone's uploaded files, stored whole or, in a selective capture, only the wanted ones.
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "Kelvoro/DatabaseParse/Backup/BackupLog.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Sqlite3/SqliteOperator.h"

namespace {

const char kNoteStoreKey[] = "NoteStore.sqlite";
const char kNoteStorePart[] = "/NoteStore.sqlite";
const char kHistoryKey[] = "Library/Safari/History.db";
const char kFallbackPart[] = "/FallbackImages/";
const char* const kJournals[] = {"-wal", "-shm"};
// The first six bytes of a Manifest.mbdb and of an SQLite database.
const char* const kSignatures[] = {"6D6264620500", "53514C697465"};
const char kDrawingType[] = "com.apple.drawing";

bool InterContains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The journal suffix a database's name ends with, or "".
std::string InterJournal(const std::string& name) {
  for (const char* suffix : kJournals) {
    const std::string tail(suffix);
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
      return tail;
  }
  return std::string();
}

bool InterSignatureOk(const std::string& path) {
  unsigned char head[6] = {0};
  zu::backup::CFileDescriptor file(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.Get() >= 0 && read(file.Get(), head, sizeof(head)) < 0)
    std::fill(head, head + sizeof(head), 0);
  char hex[13];
  for (int i = 0; i < 6; ++i)
    std::snprintf(hex + 2 * i, 3, "%02X", head[i]);
  return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                     [&](const char* signature) { return std::string(hex) == signature; });
}

// Adds the picture names of the notes' drawings, each with the copy of its fallback image when it arrived.
void InterAddDrawings(const std::string& database, std::map<std::string, std::string>& wanted,
                      const std::map<std::string, std::string>& fallbacks) {
  CSqliteDb db;
  if (db.OpenReadOnly(database.c_str()) != 0)
    return;
  CSqliteOperator rows(db);
  if (!rows.PrepareSQL("select zidentifier, ztypeuti from ZICCLOUDSYNCINGOBJECT;"))
    return;
  while (rows.Next()) {
    std::string id, type;
    rows >> id >> type;
    if (type != kDrawingType)
      continue;
    const std::string image = id + ".jpg";
    auto arrived =
        std::find_if(fallbacks.begin(), fallbacks.end(), [&](const std::pair<const std::string, std::string>& entry) {
          return entry.first.find(image) != std::string::npos;
        });
    std::string& value = wanted[image];
    if (value.empty() && arrived != fallbacks.end())
      value = arrived->second;
  }
  zu::db::ReadFailed(rows, "note drawings");  // logged: the drawings read so far are asked for
}

bool InterAllArrived(const std::map<std::string, std::string>& wanted) {
  return std::none_of(wanted.begin(), wanted.end(),
                      [](const std::pair<const std::string, std::string>& entry) { return entry.second.empty(); });
}

}  // namespace

int CIOSBackup::DealDLMessageUploadFiles(long long connection, const std::string&,
                                         std::map<std::string, std::string>* wanted, int* cancel) {
  m_bMalformedName = false;
  // Journals that came before their database: wanted key -> (local path, suffix).
  std::multimap<std::string, std::pair<std::string, std::string>> journals;
  for (;;) {
    // The phone may think before each file as before each message; a failed wait fails the receive below.
    if (InterAwait(connection, cancel) == kCancelled)
      return kCancelled;
    const std::string device = RecvString(connection);
    if (InterCancelled(cancel))
      return kCancelled;
    if (m_bMalformedName)
      return kMalformed;
    if (device.empty())
      break;
    const std::string name = RecvString(connection);
    if (m_bMalformedName)
      return kMalformed;
    if (name.empty())
      break;
    // The identifier, then the "/" after it, come off the backup name.
    std::string rest = zu::backup::RemovePrefix(name, InterIdentifier());
    const size_t slash = rest.find('/');
    if (slash != std::string::npos)
      rest.erase(slash, 1);
    std::string local;
    const bool confined = m_root.Resolve(rest, local, false);
    if (!confined)
      zu::backup::LogPhoneText("backup refused name: ", name);

    bool keep = confined;
    bool noteStore = false;
    std::string key;
    std::string* value = nullptr;  // the wanted entry this file fills
    const std::string journal = InterJournal(device);
    if (wanted && confined) {
      const std::string base = device.substr(0, device.size() - journal.size());
      key = base;
      if (InterContains(base, kNoteStorePart)) {
        key = kNoteStoreKey;
        noteStore = true;
      } else if (InterContains(base, kHistoryKey)) {
        key = kHistoryKey;
      }
      auto entry = wanted->find(key);
      keep = entry != wanted->end();
      if (!keep && InterAllArrived(*wanted))
        return kAllArrived;
      if (keep && journal.empty()) {
        entry->second = local;
        value = &entry->second;
      } else if (keep && !entry->second.empty()) {
        local = entry->second + journal;  // beside its database's copy
      } else if (keep) {
        journals.emplace(key, std::make_pair(local, journal));
      }
      if (InterContains(device, kFallbackPart)) {
        keep = true;
        const std::string picture = device.substr(device.rfind('/') + 1);
        m_mapFallbackImages[device] = local;
        m_mapFallbackImages[picture] = local;
        // A drawing the notes asked for gets its picture.
        auto drawing = wanted->find(picture);
        if (!value && drawing != wanted->end() && drawing->second.empty()) {
          drawing->second = local;
          value = &drawing->second;
        }
      }
    }

    bool cancelled = false;
    bool writeFailed = false;
    bool whole = false;
    {
      zu::backup::CFileDescriptor file(
          keep ? open(local.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600) : -1);
      writeFailed = keep && file.Get() < 0;
      whole = InterReceiveFile(connection, file.Get(), cancel, cancelled, writeFailed);
    }
    if (cancelled)
      return kCancelled;
    if (keep && (!whole || writeFailed)) {
      // A file that did not arrive whole is no copy.
      unlink(local.c_str());
      if (value)
        value->clear();
      if (writeFailed) {
        zu::backup::LogPhoneText("backup could not write: ", name);
        return kFileFailed;
      }
      continue;
    }
    if (!keep || !wanted || !journal.empty())
      continue;
    if ((InterContains(device, ".sqlite") || InterContains(device, ".db")) && !InterSignatureOk(local))
      return kBadSignature;
    if (value) {
      auto waiting = journals.equal_range(key);
      for (auto it = waiting.first; it != waiting.second; ++it)
        std::rename(it->second.first.c_str(), (local + it->second.second).c_str());
      journals.erase(waiting.first, waiting.second);
    }
    if (noteStore && value)
      InterAddDrawings(local, *wanted, m_mapFallbackImages);
  }
  CIOSDevice::AMDSendMessageStatusResponse(connection, 0, std::string(), CVariant(std::map<std::string, CVariant>()));
  return 0;
}
