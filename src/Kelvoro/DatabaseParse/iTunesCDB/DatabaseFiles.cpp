// Whole local files and temporary files of the database's file form.
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"

#include <sys/stat.h>

#include <cstdio>

#include "filesystem/bounded_read.h"

namespace zu {
namespace itdb {

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, size_t limit) {
  return zu::filesystem::read_whole_file(path, limit, bytes);
}

bool WriteWholeFile(const std::string& path, const unsigned char* bytes, size_t count) {
  std::FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  size_t written = 0;
  while (written < count) {
    const size_t n = std::fwrite(bytes + written, 1, count - written, file);
    if (n == 0)
      break;
    written += n;
  }
  return std::fclose(file) == 0 && written == count;
}

bool IsTrustedBundleFile(const std::string& path, std::string& why) {
  struct stat info {};
  if (path.empty() || lstat(path.c_str(), &info) != 0) {
    why = "missing";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "writable by group or others";
    return false;
  }
  return true;
}

}  // namespace itdb
}  // namespace zu
