// Whole local files for the database's file form: read and written.
// Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zu {
namespace itdb {

// The whole file into bytes; false when it cannot be read or is longer than limit.
bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& bytes, size_t limit);
// Creates or empties the file and writes the bytes, repeating short writes; false unless all were written.
bool WriteWholeFile(const std::string& path, const unsigned char* bytes, size_t count);

}  // namespace itdb
}  // namespace zu
