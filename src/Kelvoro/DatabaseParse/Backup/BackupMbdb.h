// Reader of a backup folder's manifest, "Manifest.mbdb" or "Manifest.db" told apart by content, into entries
// with their phone paths and the paths of their stored files.
// External synchronization required: a reader and its list belong to one thread at a time.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/shared_ptr.hpp>

class CBinaryReader;

namespace zu {
namespace backup {
class CStoredFiles;
}  // namespace backup
}  // namespace zu

// One manifest entry; the fields marked mbdb are filled only from "Manifest.mbdb".
struct MbdbItem {
  MbdbItem();
  ~MbdbItem();

  std::string storedName;  // 40 lower-case hex digits
  std::string domain;
  std::string relativePath;
  std::string linkTarget;                         // mbdb
  std::string dataDigest;                         // mbdb
  std::string encryptionKey;                      // mbdb
  unsigned short mode;                            // mbdb
  unsigned long long inode;                       // mbdb
  unsigned int userId;                            // mbdb
  unsigned int groupId;                           // mbdb
  std::string modifyTime;                         // mbdb, local-time text
  std::string accessTime;                         // mbdb
  std::string createTime;                         // mbdb
  unsigned long long fileSize;                    // mbdb
  unsigned char type;                             // 1 file, 2 folder; from Manifest.db the row's flags
  unsigned char propertyCount;                    // mbdb
  std::map<std::string, std::string> properties;  // mbdb
  std::string phonePath;                          // empty for a domain without a phone path
  std::string realPath;                           // the stored file; empty for a folder
};

class CBackupMbdb {
 public:
  CBackupMbdb();
  ~CBackupMbdb();
  CBackupMbdb(const CBackupMbdb&) = delete;
  CBackupMbdb& operator=(const CBackupMbdb&) = delete;

  // Replaces itemList with the manifest's entries; false (itemList empty) when the file starts with neither
  // manifest magic or the manifest database could not be read (busy past the wait, an I/O error, damage).
  bool LoadDB(const std::string& path);
  // The entries LoadDB lists, each handed to visit once it is complete and before the next is read, itemList
  // left as it is. The entry is filled again for the next one unless visit takes it (leaves the pointer null).
  // Stored files are looked up through stored.
  using EntryVisit = std::function<void(boost::shared_ptr<MbdbItem>&)>;
  bool ReadEntries(const std::string& path, zu::backup::CStoredFiles& stored, const EntryVisit& visit);
  // One string field up to its first zero byte; 0xFFFF (absent) and 0 give "".
  static std::string ReadNextStringBy2bytesLen(CBinaryReader& reader);
  // One string field as upper-case hex when every byte lies in 0x20-0x7F, "" otherwise.
  static std::string smethod_10(CBinaryReader& reader);
  // The bytes as upper-case hex with a blank before each further group of the given sizes.
  static std::string smethod_8(const unsigned char* bytes, int count, const int* groups, int groupCount);
  // The upper-case hex digit of the low four bits.
  static char smethod_7(int value);
  // Sets the entry's realPath (folder, which ends in "/", then storedName) and its phonePath.
  void combinePhonePath(boost::shared_ptr<MbdbItem> item, const std::string& folder);

  std::list<boost::shared_ptr<MbdbItem>> itemList;  // in manifest order

 private:
  void InterReadMbdb(const std::string& path, const std::string& folder, zu::backup::CStoredFiles& stored,
                     const EntryVisit& visit);
  bool InterReadManifestDb(const std::string& path, const std::string& folder, const EntryVisit& visit);
};

// Every occurrence of from in text replaced by to, searching again from the start after each; from must not be
// empty and to must not hold it.
std::string replace_all(std::string& text, const std::string& from, const std::string& to);

// The bytes of one "Manifest.mbdb" string field whole, zero bytes included; 0xFFFF gives "". A length that runs
// past the end of the file gives the bytes that are left.
std::string ReadNextStringBy2bytesLen2(CBinaryReader& reader);

namespace zu {
namespace backup {

// The first six bytes of each manifest form; None for anything but a regular file.
enum class ManifestKind { None, Mbdb, Database };
ManifestKind ManifestKindOf(const std::string& path);

// ReadNextStringBy2bytesLen2 that tells whether the field was whole: false when the file ended inside it.
bool ReadMbdbField(CBinaryReader& reader, std::string& bytes);

// The 40-byte fixed block of a "Manifest.mbdb" record.
constexpr int kMbdbBlockSize = 40;
constexpr int kMbdbSizeOffset = 30;
constexpr int kMbdbPropertyCountOffset = 39;

// One "Manifest.mbdb" record as read: the five string fields whole (domain, relative path, link target, data
// digest, encryption key), the fixed block and the name/value pairs.
struct MbdbRecord {
  std::string fields[5];
  unsigned char block[kMbdbBlockSize] = {};
  std::vector<std::pair<std::string, std::string>> properties;
};
// Reads the record at the reader's position into record, whose texts keep their room; false when the file ended
// inside it (what was read is kept, the rest of the block is zeros).
bool ReadMbdbRecord(CBinaryReader& reader, MbdbRecord& record);

// The stored file's name: SHA-1 of domain "-" relativePath (domain alone for an empty path), lower-case hex.
std::string StoredFileName(const std::string& domain, const std::string& relativePath);
void StoredFileName(const std::string& domain, const std::string& relativePath, std::string& name);

}  // namespace backup
}  // namespace zu
