// Reading a whole file within a bound, and writing one so that readers see either the old file or the complete
// new one. Stateless; safe for concurrent use (two writers of one path: the last rename wins).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zu {
namespace filesystem {

// The bytes of the file at path; false (bytes untouched) when it cannot be read or holds more than max_bytes.
bool read_whole_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes);

// Writes the bytes to a new file beside path, then renames it over path. An existing file's permission bits are
// kept, a new file gets the usual ones (0666 less the umask). False when any step fails: path is then as it was
// and nothing is left beside it.
bool replace_file(const std::string& path, const void* data, size_t length);

}  // namespace filesystem
}  // namespace zu
