// Copy and rename of files on the computer.
#include "Kelvoro/DatabaseParse/PhotoDB/RepairFiles.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace {

constexpr size_t kCopyBlock = 1 << 20;

}  // namespace

int MyCopyFile(const char* source, const char* destination) {
  std::ifstream in(source, std::ios::binary);
  if (!in)
    return 0;
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out)
    return 0;
  std::vector<char> block(kCopyBlock);
  // The last, short read sets both eof and fail, yet gcount still holds its bytes, so they are
  // written before the loop ends: 2.5 MiB takes three rounds.
  while (in && out) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    out.write(block.data(), in.gcount());
  }
  const bool whole = in.eof() && !in.bad();
  // Closing flushes buffered bytes and can fail, so out is tested only afterwards.
  out.close();
  if (whole && out)
    return 1;
  std::remove(destination);
  return 0;
}

int MyRenameFile(const char* from, const char* to) { return std::rename(from, to) == 0 ? 0 : 1; }
