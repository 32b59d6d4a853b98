// Whole local files and temporary files of the database's file form.
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"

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

}  // namespace itdb
}  // namespace zu
