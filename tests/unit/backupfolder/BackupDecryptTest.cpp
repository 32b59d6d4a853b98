// The decryption walk over Manifest.mbdb records: chunks, whole keys, a failing function and the output modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "Kelvoro/DatabaseParse/Backup/BackupDecrypt.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "MbdbBytes.h"
#include "ScratchFolder.h"

using namespace mbdbtest;

namespace {

constexpr int kChunk = zu::backup::kDecryptChunk;

// Each call's length per key; with failKey set, the second call for that key fails.
struct Calls {
  std::map<std::string, std::vector<int>> lengths;
  std::string failKey;
};

// XOR with the key's last byte (0x5A without a key).
unsigned char* Xor(unsigned char* block, int length, std::string& key, void* context, int& flag) {
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(block[length], 0);
  auto* calls = static_cast<Calls*>(context);
  auto& lengths = calls->lengths[key];
  lengths.push_back(length);
  if (key == calls->failKey && lengths.size() == 2)
    return nullptr;
  auto* out = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
  const unsigned char mask = key.empty() ? 0x5A : static_cast<unsigned char>(key.back());
  for (int i = 0; i < length; ++i)
    out[i] = block[i] ^ mask;
  return out;
}

std::string Pattern(size_t size, char seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

std::string Xored(std::string bytes, unsigned char mask) {
  for (char& c : bytes)
    c = static_cast<char>(c ^ mask);
  return bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Backup {
  ScratchFolder folder{"decrypt"};
  std::vector<std::string> keys, plain;

  // Files of the given sizes, key i ends in byte 'a' + i and holds a zero byte.
  explicit Backup(const std::vector<size_t>& sizes) {
    mkdir(folder.Path("backup-decrypted").c_str(), 0700);
    std::vector<std::string> records;
    for (size_t i = 0; i < sizes.size(); ++i) {
      keys.push_back(std::string("\x00k", 2) + static_cast<char>('a' + i));
      plain.push_back(Pattern(sizes[i], static_cast<char>(i)));
      const std::string rel = "f" + std::to_string(i);
      WriteFile(folder.Path(zu::backup::StoredFileName("HomeDomain", rel)),
                Xored(plain.back(), static_cast<unsigned char>(keys.back().back())));
      records.push_back(Record("HomeDomain", rel, sizes[i], Field(keys.back())));
    }
    records.push_back(Record("HomeDomain", "folder", 0));
    WriteFile(Manifest(), mbdbtest::Manifest(records));
  }
  std::string Manifest() const { return folder.Path("backup-decrypted/Manifest.mbdb"); }
  std::string Output(size_t i) const {
    return folder.Path("backup-decrypted/" + zu::backup::StoredFileName("HomeDomain", "f" + std::to_string(i)));
  }
};

}  // namespace

TEST(BackupDecrypt, MbdbFilesPassInChunksWithTheirWholeKeys) {
  Backup backup({kChunk, kChunk + 1, 0, 10});
  Calls calls;
  zu::backup::DecryptBackupManifest(backup.Manifest(), Xor, &calls);
  EXPECT_EQ(calls.lengths[backup.keys[0]], std::vector<int>{kChunk});
  EXPECT_EQ(calls.lengths[backup.keys[1]], (std::vector<int>{kChunk, 1}));
  EXPECT_EQ(calls.lengths.count(backup.keys[2]), 0u);
  EXPECT_EQ(calls.lengths[backup.keys[3]], std::vector<int>{10});
  for (size_t i = 0; i < backup.plain.size(); ++i) {
    EXPECT_EQ(Read(backup.Output(i)), backup.plain[i]) << i;
    struct stat info;
    ASSERT_EQ(stat(backup.Output(i).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  // The outputs and nothing else beside the stored files and the manifest.
  EXPECT_EQ(backup.folder.Names().size(), 5u);
  EXPECT_EQ(Read(backup.Manifest()).substr(0, 4), "mbdb");
}

TEST(BackupDecrypt, ANullResultEndsTheWalkWithTheCurrentFilePartial) {
  Backup backup({kChunk + 3, 7, kChunk + 5, 4});
  Calls calls;
  calls.failKey = backup.keys[2];
  zu::backup::DecryptBackupManifest(backup.Manifest(), Xor, &calls);
  EXPECT_EQ(Read(backup.Output(0)), backup.plain[0]);
  EXPECT_EQ(Read(backup.Output(1)), backup.plain[1]);
  EXPECT_EQ(Read(backup.Output(2)), backup.plain[2].substr(0, kChunk));
  struct stat info;
  EXPECT_NE(stat(backup.Output(3).c_str(), &info), 0);
  EXPECT_EQ(calls.lengths.count(backup.keys[3]), 0u);
}

TEST(BackupDecrypt, MissingOrForeignManifestsWriteNothing) {
  ScratchFolder folder("decrypt");
  mkdir(folder.Path("sub").c_str(), 0700);
  WriteFile(folder.Path("sub/Manifest.db"), "not a manifest");
  Calls calls;
  for (const char* name : {"sub/Manifest.db", "sub/missing.db", "Manifest.mbdb"})
    zu::backup::DecryptBackupManifest(folder.Path(name), Xor, &calls);
  EXPECT_TRUE(calls.lengths.empty());
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"sub"});
}
