// Fuzz target: the input as the records of a Manifest.mbdb read by the manifest reader and by the decryption
// walk's record reader; every read must end at the end of the file, each entry named by a 40-digit stored name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "BinaryReader.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"

namespace {

// One file for the whole run, rewritten for every input.
const std::string& ManifestPath() {
  static const std::string path = [] {
    char name[] = "/tmp/backup_mbdb_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) __builtin_trap();
    close(fd);
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string& path = ManifestPath();
  FILE* file = fopen(path.c_str(), "wb");
  if (file == nullptr) __builtin_trap();
  fwrite("mbdb\x05\x00", 1, 6, file);
  fwrite(bytes, 1, size, file);
  fclose(file);
  CBackupMbdb reader;
  if (!reader.LoadDB(path)) __builtin_trap();
  for (const auto& item : reader.itemList) {
    if (item->storedName.size() != 40) __builtin_trap();
    if (!item->phonePath.empty() && item->phonePath.compare(0, 5, "/var/") != 0) __builtin_trap();
  }
  CBinaryReader records;
  records.LoadFile(path);
  records.Seek(6, SEEK_SET);
  size_t count = 0;
  zu::backup::MbdbRecord record;
  while (count <= size && zu::backup::ReadMbdbRecord(records, record)) {
    record = zu::backup::MbdbRecord();
    ++count;
  }
  if (count > reader.itemList.size()) __builtin_trap();
  return 0;
}
