// Manifest reader: "Manifest.mbdb" records and "Manifest.db" rows into entries, stored-file names.
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include <boost/make_shared.hpp>
#include <openssl/evp.h>

#include "BinaryReader.h"
#include "BufferOperator.h"
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/DatabaseParse/Backup/StoredFiles.h"
#include "Sqlite3/SqliteOperator.h"
#include "TimeCovert.h"
#include "filesystem/bounded_read.h"
#include "filesystem/path_utility.h"

namespace {

// The column order must match the extraction order in InterReadManifestDb.
constexpr char kManifestDbSql[] = "select domain, relativePath, flags from Files";
constexpr int kFolderFlags = 2;

// Domains whose phone path is a fixed folder followed by the relative path.
const struct {
  const char* domain;
  const char* folder;
} kDomainFolders[] = {
    {"WirelessDomain", "/var/wireless/"},
    {"ManagedPreferencesDomain", "/var/Managed Preferences/"},
    {"MediaDomain", "/var/mobile/"},
    {"SystemPreferencesDomain", "/var/preferences/"},
    {"CameraRollDomain", "/var/mobile/"},
    {"RootDomain", "/var/root/"},
    {"MobileDeviceDomain", "/var/MobileDevice/"},
    {"KeychainDomain", "/var/Keychains/"},
    {"HomeDomain", "/var/mobile/"},
    {"DatabaseDomain", "/var/db/"},
};

// Application domains: the prefix that selects the row and the text cut out of the domain everywhere.
const struct {
  const char* prefix;
  // "AppDomainGroup-group.a.b" becomes "a.b". A group domain without "group." after the dash does
  // not hold the cut text and stays whole. The two prefixes cannot both match, since "AppDomain"
  // is followed by "-" in one and by "G" in the other.
  const char* cut;
} kAppDomains[] = {
    {"AppDomain-", "AppDomain-"},
    {"AppDomainGroup-", "AppDomainGroup-group."},
};

// A text shorter than the prefix compares unequal, so no length check is needed.
bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }

// The text up to the first zero byte.
void CutAtZero(std::string& bytes) {
  const size_t zero = bytes.find('\0');
  if (zero != std::string::npos)
    bytes.resize(zero);
}

// The local-time text of a block's time field; zone is the computer's offset, taken once per manifest and applied
// as it is (also when it is 0, which the local form would look up again).
std::string TimeText(const unsigned char* block, int offset, int zone) {
  // Read as unsigned: values from 0x80000000 up stay late dates instead of turning into dates
  // before 1970.
  const unsigned int seconds = CBufferOperator::ReadU32Swap(reinterpret_cast<const char*>(block + offset));
  return CTimeCovert::iTunesTimeSpanToString_1970(static_cast<double>(seconds), zone);
}

}  // namespace

MbdbItem::MbdbItem() : mode(0), inode(0), userId(0), groupId(0), fileSize(0), type(0), propertyCount(0) {}

MbdbItem::~MbdbItem() = default;

CBackupMbdb::CBackupMbdb() = default;

CBackupMbdb::~CBackupMbdb() = default;

std::string ReadNextStringBy2bytesLen2(CBinaryReader& reader) {
  std::string bytes;
  zu::backup::ReadMbdbField(reader, bytes);
  return bytes;
}

std::string CBackupMbdb::ReadNextStringBy2bytesLen(CBinaryReader& reader) {
  // The whole field is taken from the reader before the cut, so the next read starts at the
  // following field even when a zero byte sits in the middle.
  std::string text = ReadNextStringBy2bytesLen2(reader);
  CutAtZero(text);
  return text;
}

std::string CBackupMbdb::smethod_10(CBinaryReader& reader) {
  const std::string bytes = ReadNextStringBy2bytesLen2(reader);
  std::string hex;
  for (unsigned char byte : bytes) {
    // One byte outside the range discards the whole text, but the field has been consumed and the
    // reader stands behind it. The bytes "AB" give "4142".
    if (byte < 0x20 || byte > 0x7F)
      return std::string();
    hex += smethod_7(byte >> 4);
    hex += smethod_7(byte);
  }
  return hex;
}

std::string CBackupMbdb::smethod_8(const unsigned char* bytes, int count, const int* groups, int groupCount) {
  std::string hex;
  int group = 0;
  // The index of the byte that gets the next blank in front of it. Groups {4, 2, 2} put blanks
  // before bytes 4, 6 and 8, as far as count reaches. A zero size after the first ends the blanks,
  // because the index it yields has already been passed.
  int nextBlank = groupCount > 0 ? groups[0] : -1;
  for (int i = 0; i < count; ++i) {
    if (i == nextBlank && group < groupCount) {
      hex += ' ';
      ++group;
      nextBlank = group < groupCount ? nextBlank + groups[group] : -1;
    }
    hex += smethod_7(bytes[i] >> 4);
    hex += smethod_7(bytes[i]);
  }
  return hex;
}

char CBackupMbdb::smethod_7(int value) { return "0123456789ABCDEF"[value & 0xF]; }

std::string replace_all(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty())
    return text;
  // Starting over also catches matches that a removal creates: taking "ab" out of "aabb" leaves
  // "ab" and then "".
  for (size_t found = text.find(from); found != std::string::npos; found = text.find(from))
    text.replace(found, from.size(), to);
  return text;
}

void CBackupMbdb::combinePhonePath(boost::shared_ptr<MbdbItem> item, const std::string& folder) {
  // No separator is added here, so folder has to bring its own trailing "/". storedName must
  // already be set.
  item->realPath.assign(folder).append(item->storedName);
  std::string& phone = item->phonePath;
  phone.clear();
  for (const auto& row : kDomainFolders) {
    // The whole domain has to match here, not a prefix. "MediaDomain" with "Media/a.jpg" gives
    // "/var/mobile/Media/a.jpg".
    if (item->domain == row.domain) {
      phone.assign(row.folder).append(item->relativePath);
      return;
    }
  }
  for (const auto& app : kAppDomains) {
    if (StartsWith(item->domain, app.prefix)) {
      // replace_all edits its argument, so it works on a copy and the entry keeps its full domain.
      std::string id = item->domain;
      phone.assign("/var/mobile/Applications/").append(replace_all(id, app.cut, "")).append("/");
      phone.append(item->relativePath);
      return;
    }
  }
}

bool CBackupMbdb::LoadDB(const std::string& path) {
  itemList.clear();
  zu::backup::CStoredFiles stored;
  // Moving the pointer out leaves it null, which makes the reader allocate a new entry. A plain
  // copy would leave the list full of pointers to one entry that is refilled each time.
  if (ReadEntries(path, stored, [this](boost::shared_ptr<MbdbItem>& item) { itemList.push_back(std::move(item)); }))
    return true;
  // Rows read before the error are already in the list and must not pass for a complete manifest.
  itemList.clear();
  return false;
}

bool CBackupMbdb::ReadEntries(const std::string& path, zu::backup::CStoredFiles& stored, const EntryVisit& visit) {
  const std::string folder = zu::filesystem::path_utility::get_path_dir(path.c_str());
  switch (zu::backup::ManifestKindOf(path)) {
    case zu::backup::ManifestKind::Mbdb:
      InterReadMbdb(path, folder, stored, visit);
      return true;
    case zu::backup::ManifestKind::Database:
      return InterReadManifestDb(path, folder, visit);
    default:
      return false;
  }
}

void CBackupMbdb::InterReadMbdb(const std::string& path, const std::string& folder, zu::backup::CStoredFiles& stored,
                                const EntryVisit& visit) {
  CBinaryReader reader;
  reader.LoadFile(path);
  unsigned long long length = 0, position = 0;
  reader.GetFileLength(length);
  // Skips the six magic bytes that ManifestKindOf has compared; the records start right behind
  // them.
  reader.Seek(6, SEEK_SET);
  const int zone = CTimeCovert::GetTimeZone();
  zu::backup::MbdbRecord record;
  boost::shared_ptr<MbdbItem> item;
  // A last record cut short by the end of the file is still visited with what could be read.
  // Reading it used up the file, so the loop then ends.
  for (reader.GetCurPos(position); position < length; reader.GetCurPos(position)) {
    zu::backup::ReadMbdbRecord(reader, record);
    if (!item)
      item = boost::make_shared<MbdbItem>();
    // Swapped, not copied: the record keeps the entry's earlier room for the next one.
    std::string* const texts[] = {&item->domain, &item->relativePath, &item->linkTarget, &item->dataDigest,
                                  &item->encryptionKey};
    for (int i = 0; i < 5; ++i) {
      texts[i]->swap(record.fields[i]);
      CutAtZero(*texts[i]);
    }
    const unsigned char* block = record.block;
    const char* bytes = reinterpret_cast<const char*>(block);
    // The numbers in the block are big-endian and packed without padding: mode at 0, inode at 2,
    // user at 10, group at 14, three times at 18, 22 and 26, size at 30. Byte 38 is not used, and
    // the property count is byte 39.
    item->mode = CBufferOperator::ReadU16Swap(bytes);
    item->inode = CBufferOperator::ReadU64Swap(bytes + 2);
    item->userId = CBufferOperator::ReadU32Swap(bytes + 10);
    item->groupId = CBufferOperator::ReadU32Swap(bytes + 14);
    item->modifyTime = TimeText(block, 18, zone);
    item->accessTime = TimeText(block, 22, zone);
    item->createTime = TimeText(block, 26, zone);
    item->fileSize = CBufferOperator::ReadU64Swap(bytes + zu::backup::kMbdbSizeOffset);
    item->propertyCount = block[zu::backup::kMbdbPropertyCountOffset];
    item->properties.clear();
    for (auto& property : record.properties) {
      CutAtZero(property.first);
      CutAtZero(property.second);
      // When a name occurs twice the later value wins, so the map can hold fewer pairs than
      // propertyCount says.
      item->properties[property.first].swap(property.second);
    }
    // Needs the domain and path after their cut at the zero byte, since the name is a digest of
    // both; combinePhonePath in turn needs the name.
    zu::backup::StoredFileName(item->domain, item->relativePath, item->storedName);
    combinePhonePath(item, folder);
    item->type = 1;
    // The record is taken for a folder when it has no size and no stored file; an empty file that
    // was stored stays type 1. Testing the size first saves the look-up for entries with content.
    if (item->fileSize == 0 && !stored.Exists(item->realPath)) {
      item->type = 2;
      item->realPath.clear();
    }
    visit(item);
  }
}

bool CBackupMbdb::InterReadManifestDb(const std::string& path, const std::string& folder, const EntryVisit& visit) {
  CSqliteDb db;
  db.OpenReadOnly(path.c_str());
  CSqliteOperator rows(db);
  rows.PrepareSQL(kManifestDbSql);
  boost::shared_ptr<MbdbItem> item;
  std::string storedFolder;
  while (rows.Next()) {
    if (!item)
      item = boost::make_shared<MbdbItem>();
    int flags = 0;
    // The entry may be the previous row's, so its texts are emptied before the columns are read
    // into it.
    item->domain.clear();
    item->relativePath.clear();
    rows >> item->domain >> item->relativePath >> flags;
    zu::backup::StoredFileName(item->domain, item->relativePath, item->storedName);
    // Stored files of this form lie in subfolders named after their first two digits: for folder
    // "/b/" and a name starting "ab12", realPath begins "/b/ab/ab12".
    storedFolder.assign(folder).append(item->storedName, 0, 2).append("/");
    combinePhonePath(item, storedFolder);
    item->type = static_cast<unsigned char>(flags);
    // The flags alone decide here; the disk is not asked, so realPath may name a file that does
    // not exist.
    if (flags == kFolderFlags)
      item->realPath.clear();
    visit(item);
  }
  // Next ends the loop for an error as well as for the last row. Entries visited before an error
  // have been handed out already, so a caller of ReadEntries must drop them itself, as LoadDB
  // does.
  return !zu::db::ReadFailed(rows, "backup manifest");
}

namespace zu {
namespace backup {

ManifestKind ManifestKindOf(const std::string& path) {
  // Only a regular file: a FIFO in its place would block every read.
  CFileDescriptor file(zu::filesystem::open_regular_file(path));
  unsigned char magic[6] = {};
  // A file shorter than six bytes gives a short read and counts as no manifest.
  if (file.Get() < 0 || pread(file.Get(), magic, sizeof(magic), 0) != static_cast<ssize_t>(sizeof(magic)))
    return ManifestKind::None;
  // Compared by length because the magic ends in a zero byte, where a string comparison would
  // stop.
  if (memcmp(magic, "mbdb\x05\x00", 6) == 0)
    return ManifestKind::Mbdb;
  if (memcmp(magic, "SQLite", 6) == 0)
    return ManifestKind::Database;
  return ManifestKind::None;
}

bool ReadMbdbField(CBinaryReader& reader, std::string& bytes) {
  bytes.clear();
  unsigned char length[2] = {0, 0};
  if (reader.Read(length, 2) != 2)
    return false;
  // Tested before the size is computed, otherwise the mark for an absent text would be read as
  // 65535 bytes.
  if (length[0] == 0xFF && length[1] == 0xFF)
    return true;
  // The length is big-endian: bytes 0x01 0x02 mean 258.
  bytes.resize(static_cast<size_t>(length[0]) * 256 + length[1]);
  const int got = bytes.empty() ? 0 : reader.Read(reinterpret_cast<unsigned char*>(&bytes[0]), bytes.size());
  const size_t kept = got > 0 ? static_cast<size_t>(got) : 0;
  // An empty field counts as whole, since nothing was wanted and nothing is missing.
  const bool whole = kept == bytes.size();
  bytes.resize(kept);
  return whole;
}

bool ReadMbdbRecord(CBinaryReader& reader, MbdbRecord& record) {
  // Everything is emptied up front because each short read below returns at once. The record still
  // holds texts swapped in from an earlier entry, which would otherwise show up as fields of this
  // one.
  for (std::string& field : record.fields)
    field.clear();
  memset(record.block, 0, sizeof(record.block));
  record.properties.clear();
  for (std::string& field : record.fields) {
    if (!ReadMbdbField(reader, field))
      return false;
  }
  if (reader.Read(record.block, kMbdbBlockSize) != kMbdbBlockSize)
    return false;
  // The count is a single byte, so a record has at most 255 pairs.
  for (int i = 0; i < record.block[kMbdbPropertyCountOffset]; ++i) {
    record.properties.emplace_back();
    if (!ReadMbdbField(reader, record.properties.back().first) ||
        !ReadMbdbField(reader, record.properties.back().second))
      return false;
  }
  return true;
}

std::string StoredFileName(const std::string& domain, const std::string& relativePath) {
  std::string name;
  StoredFileName(domain, relativePath, name);
  return name;
}

void StoredFileName(const std::string& domain, const std::string& relativePath, std::string& name) {
  std::string text = domain;
  // "HomeDomain" with "Library/a.db" is hashed as "HomeDomain-Library/a.db"; the dash is left out
  // with an empty path.
  if (!relativePath.empty())
    text.append("-").append(relativePath);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr);
  // SHA-1 gives 20 bytes and so 40 digits. They are lower case, unlike those of smethod_7, because
  // the name has to match the files on disk.
  name.resize(2 * size);
  for (size_t i = 0; i < size; ++i) {
    name[2 * i] = "0123456789abcdef"[digest[i] >> 4];
    name[2 * i + 1] = "0123456789abcdef"[digest[i] & 0xF];
  }
}

}  // namespace backup
}  // namespace zu
