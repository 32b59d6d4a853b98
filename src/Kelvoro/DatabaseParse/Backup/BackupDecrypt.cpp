// Encrypted-backup walk: each stored file of the manifest, chunk by chunk through the host's decrypt function.
#include "Kelvoro/DatabaseParse/Backup/BackupDecrypt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "BinaryReader.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Sqlite3/SqliteOperator.h"
#include "Variant.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace backup {

namespace {

constexpr char kOutputFolder[] = "backup-decrypted";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr int kFolderFlags = 2;
constexpr char kFilesSql[] = "select domain, relativePath, flags, file from Files";

enum class Outcome { Done, Dropped, Abort };

struct FreeDeleter {
  void operator()(unsigned char* block) const { free(block); }
};

// Reads count bytes unless the file ends or fails first; the bytes read.
size_t ReadFull(int fd, unsigned char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = read(fd, buffer + done, count - done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += static_cast<size_t>(got);
  }
  return done;
}

bool WriteFull(int fd, const unsigned char* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t put = write(fd, bytes + done, count - done);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    done += static_cast<size_t>(put);
  }
  return true;
}

void InterRefused(const std::string& shownName, const char* why) {
  CWriteLog::Get()->WriteIOSLog(("DecryptDataFromBackupDB refused " + shownName + ": " + why).c_str());
}

// The folder `name` under `parent` as a folder of our own: made when missing, never reached through a link.
int OpenOwnFolder(int parent, const char* name) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(parent, name, kFlags);
  if (fd < 0 && errno == ENOENT && mkdirat(parent, name, kFolderMode) == 0)
    fd = openat(parent, name, kFlags);
  return fd;
}

// One walk: the decrypt function, its context and the chunk buffer, reused for every file. Stored files are
// read and outputs made relative to the backup folder, through no link planted in it.
class CDecryptWalk {
 public:
  CDecryptWalk(const std::string& folder, TavroDecryptFunc decrypt, void* context)
      : m_backup(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
        m_decrypt(decrypt),
        m_pContext(context),
        m_chunk(kDecryptChunk + 1) {}

  // False when the function returned null: the walk ends.
  bool Mbdb(const std::string& manifest);
  bool Database(const std::string& manifest);

 private:
  // Decrypts the stored file (in the backup folder, or in its sub-folder `sub` when not empty) into the output
  // folder (or its sub-folder `sub`) under key; false on a null result. A stored file that is missing or no
  // regular file, and an output that cannot be made fresh, are passed over.
  bool File(const std::string& sub, const std::string& name, std::string& key);
  Outcome Copy(int in, int out, long long length, std::string& key);

  CFileDescriptor m_backup;  // the backup folder
  TavroDecryptFunc m_decrypt;
  void* m_pContext;
  std::vector<unsigned char> m_chunk;
};

bool CDecryptWalk::File(const std::string& sub, const std::string& name, std::string& key) {
  CFileDescriptor storedFolder(
      sub.empty() ? dup(m_backup.Get())
                  : openat(m_backup.Get(), sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Non-blocking, so that a FIFO does not wait for a writer; only a regular file is read.
  CFileDescriptor in(storedFolder.Get() < 0
                         ? -1
                         : openat(storedFolder.Get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat info;
  if (in.Get() < 0 && errno == ENOENT)
    return true;
  if (in.Get() < 0 || fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    InterRefused(name, "the stored file is no regular file");
    return true;
  }
  CFileDescriptor output(OpenOwnFolder(m_backup.Get(), kOutputFolder));
  CFileDescriptor outFolder(sub.empty() || output.Get() < 0 ? dup(output.Get())
                                                            : OpenOwnFolder(output.Get(), sub.c_str()));
  if (outFolder.Get() < 0) {
    InterRefused(name, "the output folder is no folder of its own");
    return true;
  }
  // What was there goes first, so that a link planted in its place is replaced, never written through.
  unlinkat(outFolder.Get(), name.c_str(), 0);
  CFileDescriptor out(
      openat(outFolder.Get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (out.Get() < 0) {
    InterRefused(name, "the output cannot be made");
    return true;
  }
  fchmod(out.Get(), kFileMode);
  const Outcome outcome = Copy(in.Get(), out.Get(), static_cast<long long>(info.st_size), key);
  if (outcome == Outcome::Dropped) {
    unlinkat(outFolder.Get(), name.c_str(), 0);
    CWriteLog::Get()->WriteIOSLog(("DecryptDataFromBackupDB dropped " + name + ": short read or write").c_str());
  }
  return outcome != Outcome::Abort;
}

Outcome CDecryptWalk::Copy(int in, int out, long long length, std::string& key) {
  for (long long offset = 0; offset < length;) {
    const long long left = length - offset;
    const int count = left > kDecryptChunk ? kDecryptChunk : static_cast<int>(left);
    if (ReadFull(in, m_chunk.data(), static_cast<size_t>(count)) != static_cast<size_t>(count))
      return Outcome::Dropped;
    memset(m_chunk.data() + count, 0, m_chunk.size() - static_cast<size_t>(count));
    int flag = 0;
    std::unique_ptr<unsigned char, FreeDeleter> plain(m_decrypt(m_chunk.data(), count, key, m_pContext, flag));
    if (!plain)
      return Outcome::Abort;
    if (!WriteFull(out, plain.get(), static_cast<size_t>(count)))
      return Outcome::Dropped;
    offset += count;
  }
  return Outcome::Done;
}

bool CDecryptWalk::Mbdb(const std::string& manifest) {
  CBinaryReader reader;
  reader.LoadFile(manifest);
  unsigned long long length = 0, position = 0;
  reader.GetFileLength(length);
  reader.Seek(6, SEEK_SET);
  for (reader.GetCurPos(position); position < length; reader.GetCurPos(position)) {
    MbdbRecord record;
    if (!ReadMbdbRecord(reader, record))
      break;
    const std::string domain = record.fields[0].c_str(), relativePath = record.fields[1].c_str();
    if (!File("", StoredFileName(domain, relativePath), record.fields[4]))
      return false;
  }
  return true;
}

// The key material of a row's "file" archive: the bytes of the first "NS.data" up to the element where both a
// protection class and key bytes are known; empty when there is none. False when the row is to be skipped.
bool ArchiveKey(CVariant& file, std::string& key) {
  const auto* bytes = file.GetP<boost::shared_array<unsigned char>>();
  if (file.m_vType != VariantType_Buffer || bytes == nullptr || file.m_nBufLen <= 0)
    return false;
  CVariant archive;
  CCoreFoundation::ManagedPropertyListFromXMLData(bytes->get(), file.m_nBufLen, &archive);
  const auto* dict = archive.GetP<std::map<std::string, CVariant>>();
  if (archive.m_vType != VariantType_Dict || dict == nullptr)
    return false;
  const auto objects = dict->find("$objects");
  const auto* list = objects == dict->end() ? nullptr : objects->second.GetP<std::vector<CVariant>>();
  if (list == nullptr || objects->second.m_vType != VariantType_Array)
    return false;
  int protection = -1;
  key.clear();
  for (const CVariant& element : *list) {
    const auto* members = element.GetP<std::map<std::string, CVariant>>();
    if (element.m_vType != VariantType_Dict || members == nullptr)
      continue;
    const auto pc = members->find("ProtectionClass");
    if (pc != members->end() && pc->second.IsInteger())
      protection = static_cast<int>(pc->second.ToInt());
    const auto data = members->find("NS.data");
    if (data != members->end() && data->second.m_vType == VariantType_Buffer) {
      const auto* raw = data->second.GetP<boost::shared_array<unsigned char>>();
      const int n = data->second.m_nBufLen;
      key.assign(raw && n > 0 ? reinterpret_cast<const char*>(raw->get()) : "", raw && n > 0 ? n : 0);
    }
    if (protection != -1 && !key.empty())
      break;
  }
  return true;
}

bool CDecryptWalk::Database(const std::string& manifest) {
  CSqliteDb db;
  db.OpenReadOnly(manifest.c_str());
  CSqliteOperator rows(db);
  rows.PrepareSQL(kFilesSql);
  while (rows.Next()) {
    std::string domain, relativePath, key;
    int flags = 0;
    CVariant file;
    rows >> domain >> relativePath >> flags >> file;
    if (flags == kFolderFlags || !ArchiveKey(file, key))
      continue;
    const std::string name = StoredFileName(domain, relativePath);
    if (!File(name.substr(0, 2), name, key))
      return false;
  }
  return !zu::db::ReadFailed(rows, "backup manifest");
}

}  // namespace

void DecryptBackupManifest(const std::string& manifest, TavroDecryptFunc decrypt, void* context) {
  CWriteLog::Get()->WriteIOSLog("DecryptDataFromBackupDB begin");
  const std::string folder = zu::filesystem::path_utility::get_upper_dir(
      zu::filesystem::path_utility::get_upper_dir(manifest.c_str()).c_str());
  CDecryptWalk walk(folder, decrypt, context);
  bool whole = true;
  switch (ManifestKindOf(manifest)) {
    case ManifestKind::Mbdb:
      whole = walk.Mbdb(manifest);
      break;
    case ManifestKind::Database:
      whole = walk.Database(manifest);
      break;
    default:
      break;
  }
  if (whole)
    CWriteLog::Get()->WriteIOSLog("DecryptDataFromBackupDB end");
}

}  // namespace backup
}  // namespace zu
