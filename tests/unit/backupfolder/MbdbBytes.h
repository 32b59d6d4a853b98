// Builders of Manifest.mbdb bytes and of files for the manifest tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace mbdbtest {

// Builds the bytes of a manifest in memory. Strings become fields, a two-byte big-endian length
// and then the bytes; Record joins fields and fixed-width big-endian numbers, and Manifest puts
// finished records one after another behind a six-byte header. Nothing separates the records, so a
// wrong length would shift what follows it.
inline std::string Field(const std::string& value) {
  return std::string{static_cast<char>(value.size() >> 8), static_cast<char>(value.size() & 0xFF)} + value;
}

// Length 0xFFFF with no bytes after it marks an absent field; Field of an empty string gives
// length 0 instead.
inline const std::string kAbsent("\xff\xff", 2);

inline void PutBig(std::string& out, uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One record; key is the encryption-key field as given (already a field).
inline std::string Record(const std::string& domain, const std::string& path, uint64_t size,
                          const std::string& key = kAbsent, uint32_t time = 0,
                          const std::vector<std::pair<std::string, std::string>>& properties = {}) {
  std::string out = Field(domain) + (path.empty() ? kAbsent : Field(path)) + kAbsent + kAbsent + key;
  PutBig(out, 0100644, 2);
  PutBig(out, 42, 8);
  PutBig(out, 501, 4);
  PutBig(out, 20, 4);
  PutBig(out, time, 4);
  PutBig(out, time, 4);
  PutBig(out, time, 4);
  PutBig(out, size, 8);
  out.push_back(3);
  // The count is one byte, so a record can announce at most 255 properties.
  out.push_back(static_cast<char>(properties.size()));
  for (const auto& p : properties)
    out += Field(p.first) + Field(p.second);
  return out;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Manifest(const std::vector<std::string>& records) {
  // The explicit length 6 keeps the final zero byte, which a plain C string would drop.
  std::string out("mbdb\x05\x00", 6);
  for (const auto& r : records)
    out += r;
  return out;
}

}  // namespace mbdbtest
