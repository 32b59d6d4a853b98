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
#include "BufferOperator.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "Sqlite3/SqliteOperator.h"
#include "Variant.h"
#include "WriteLog.h"
#include "filesystem/dir_utility.h"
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

// One walk: the decrypt function, its context and the chunk buffer, reused for every file.
class CDecryptWalk {
 public:
  CDecryptWalk(const std::string& folder, TavroDecryptFunc decrypt, void* context)
      : m_strFolder(folder), m_decrypt(decrypt), m_pContext(context), m_chunk(kDecryptChunk + 1) {}

  // False when the function returned null: the walk ends.
  bool Mbdb(const std::string& manifest);
  bool Database(const std::string& manifest);

 private:
  // Decrypts stored into output under key; false on a null result.
  bool File(const std::string& stored, const std::string& output, const std::string& shownName, std::string& key);
  Outcome Copy(int in, int out, long long length, std::string& key);

  std::string m_strFolder;  // the backup folder, ending in "/"
  TavroDecryptFunc m_decrypt;
  void* m_pContext;
  std::vector<unsigned char> m_chunk;
};

bool CDecryptWalk::File(const std::string& stored, const std::string& output, const std::string& shownName,
                        std::string& key) {
  CFileDescriptor in(open(stored.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info;
  if (in.Get() < 0 || fstat(in.Get(), &info) != 0 || !S_ISREG(info.st_mode))
    return true;
  CFileDescriptor out(open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kFileMode));
  if (out.Get() < 0)
    return true;
  fchmod(out.Get(), kFileMode);
  const Outcome outcome = Copy(in.Get(), out.Get(), static_cast<long long>(info.st_size), key);
  if (outcome == Outcome::Dropped) {
    unlink(output.c_str());
    CWriteLog::Get()->WriteIOSLog(("DecryptDataFromBackupDB dropped " + shownName + ": short read or write").c_str());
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
    const unsigned long long size =
        CBufferOperator::ReadU64Swap(reinterpret_cast<const char*>(record.block) + kMbdbSizeOffset);
    const std::string domain = record.fields[0].c_str(), relativePath = record.fields[1].c_str();
    std::string& key = record.fields[4];
    const std::string name = StoredFileName(domain, relativePath);
    const std::string stored = m_strFolder + name;
    struct stat info;
    if (size == 0 && stat(stored.c_str(), &info) != 0)
      continue;
    if (!File(stored, m_strFolder + kOutputFolder + "/" + name, name, key))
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
    if (pc != members->end() && pc->second.m_vType == VariantType_Int32)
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
    const std::string xx = name.substr(0, 2);
    const std::string stored = m_strFolder + xx + "/" + name;
    if (access(stored.c_str(), R_OK) != 0)
      continue;
    // The backup folder holds the stored file, so only these two can be missing.
    const std::string outFolder = m_strFolder + kOutputFolder + "/" + xx;
    zu::filesystem::dir_utility::make_dir((m_strFolder + kOutputFolder).c_str(), kFolderMode);
    zu::filesystem::dir_utility::make_dir(outFolder.c_str(), kFolderMode);
    if (!File(stored, outFolder + "/" + name, name, key))
      return false;
  }
  return true;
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
