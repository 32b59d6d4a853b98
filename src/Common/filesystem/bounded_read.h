// Reading a whole file within a bound. Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zu {
namespace filesystem {

// The bytes of the regular file at path; false (bytes untouched) when it cannot be read or holds more than
// max_bytes.
bool read_whole_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes);

}  // namespace filesystem
}  // namespace zu
