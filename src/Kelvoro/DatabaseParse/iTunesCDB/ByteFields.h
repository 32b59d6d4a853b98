// Little-endian fields of a header block held in memory, read and written at their offsets.
#pragma once

#include <cstring>

namespace zu {
namespace itdb {

template <typename T>
inline T GetField(const unsigned char* block, int offset) {
  unsigned long long value = 0;
  for (int i = static_cast<int>(sizeof(T)) - 1; i >= 0; --i)
    value = (value << 8) | block[offset + i];
  return static_cast<T>(value);
}

template <typename T>
inline void PutField(unsigned char* block, int offset, T value) {
  unsigned long long bits = static_cast<unsigned long long>(value);
  for (size_t i = 0; i < sizeof(T); ++i)
    block[offset + i] = static_cast<unsigned char>(bits >> (8 * i));
}

}  // namespace itdb
}  // namespace zu

namespace zu {
namespace itdb {

// The stored 32 bits of a time count that the time functions give as a double (signed or unsigned).
inline unsigned int StoredTime(double count) { return static_cast<unsigned int>(static_cast<long long>(count)); }

}  // namespace itdb
}  // namespace zu
