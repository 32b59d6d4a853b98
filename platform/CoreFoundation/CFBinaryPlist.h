// Binary property lists ("bplist00") read and written straight between bytes and the CoreFoundation objects.
#pragma once

#include "CoreFoundation/CoreFoundation.h"

#include <cstdint>
#include <vector>

// The unsigned big-endian integer of `width` (at most 8) bytes.
inline uint64_t CFReadBigEndian(const uint8_t* p, unsigned width) {
  uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) value = value << 8 | p[i];
  return value;
}

// Most values a binary list may stand for once its shared containers are unfolded (each reference to a
// container counts all it holds), whatever its size: what a copy of the list into other objects may cost.
constexpr uint64_t kCFBinaryPlistMaxValues = uint64_t(4) << 20;

// Appends the list to `out`; false (and `out` as it was) when the object holds something a property
// list cannot carry: another kind, a key that is no string, text that is not UTF-8, a date that is
// not finite or nesting deeper than the bound.
bool CFBinaryPlistWrite(CFTypeRef object, std::vector<uint8_t>* out);

// Reads a list that starts with "bplist00" into a new object, or null when it is malformed: a
// reference or offset out of range, a marker of no kind, a key that is no string, a container that
// holds itself, a string holding a zero, or shared containers that would unfold to more values than
// the list has bytes or than kCFBinaryPlistMaxValues. Text that is not valid and identifiers are left out; nesting
// deeper than the bound is left out. Data objects are parts of the list's own data object, sharing its bytes, and UTF-8
// strings view their text there; the objects share one arena, which an object kept beyond the others keeps whole.
CFTypeRef CFBinaryPlistRead(const __CFData& list);
