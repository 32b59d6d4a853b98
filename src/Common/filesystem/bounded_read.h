// Reading regular files only, a whole file within a bound. Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zu {
namespace filesystem {

// A descriptor reading the regular file at path (the caller closes it), or -1 when nothing is there or it is
// no regular file. The open does not block, so a FIFO never waits for a writer.
int open_regular_file(const std::string& path);

// The bytes of the regular file at path; false (bytes untouched) when it cannot be read or holds more than
// max_bytes.
bool read_whole_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes);

}  // namespace filesystem
}  // namespace zu
