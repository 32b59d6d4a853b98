// Binary property-list writer: one walk numbers the objects (equal strings share one), then the
// bytes are laid out in a buffer sized exactly, with offsets and references in the smallest width.
#include "CoreFoundation/CFBinaryPlist.h"

#include "CoreFoundation/CFObject.h"
#include "CoreFoundation/CFPlistBridge.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// Turns a tree of CoreFoundation objects into a binary property list in two passes. Number walks
// the tree, giving each object an index in items_, collecting child indexes in refs_ and adding up
// bodyBytes_; whatever cannot be written is refused there. Write then derives the widths from
// those totals, grows the output once and lets Put emit the items in index order beside the offset
// table. What Number counts must equal what Put writes, byte for byte, since the second pass does
// not check the buffer's end.
constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;
constexpr uint64_t kNoExtra = 0;

// Smallest of 1, 2, 4 and 8 bytes that holds the value.
unsigned InterWidth(uint64_t value) {
  if (value <= 0xFF) return 1;
  if (value <= 0xFFFF) return 2;
  if (value <= 0xFFFFFFFFu) return 4;
  return 8;
}

// Bytes of a marker with its length: the low nibble, or 0xF and an integer object.
size_t InterMarkerBytes(uint64_t length) { return length < 15 ? 1 : 2 + InterWidth(length); }

uint8_t* InterPutBigEndian(uint8_t* p, uint64_t value, unsigned width) {
  // Filled from the last byte backwards: 0x0102 in width 2 becomes 01 02.
  for (unsigned i = width; i-- > 0;) {
    p[i] = static_cast<uint8_t>(value);
    value >>= 8;
  }
  return p + width;
}

uint8_t* InterPutInteger(uint8_t* p, uint64_t value, unsigned width) {
  // The marker's low nibble is the base-two logarithm of the width, so a 4-byte integer starts
  // with 0x12. The width must be 1, 2, 4 or 8, as InterWidth gives.
  static const uint8_t kLog2[9] = {0, 0, 1, 0, 2, 0, 0, 0, 3};
  *p++ = static_cast<uint8_t>(0x10 | kLog2[width]);
  return InterPutBigEndian(p, value, width);
}

// Data of 14 bytes gets the single marker 0x4E; 15 bytes get 0x4F 0x10 0x0F, the three bytes
// InterMarkerBytes counts.
uint8_t* InterPutMarker(uint8_t* p, uint8_t kind, uint64_t length) {
  if (length < 15) {
    *p++ = static_cast<uint8_t>(kind << 4 | length);
    return p;
  }
  *p++ = static_cast<uint8_t>(kind << 4 | 0xF);
  return InterPutInteger(p, length, InterWidth(length));
}

uint8_t* InterPutDouble(uint8_t* p, uint8_t marker, double value) {
  uint64_t bits = 0;
  memcpy(&bits, &value, sizeof bits);
  *p++ = marker;
  return InterPutBigEndian(p, bits, 8);
}

// Writes UTF-16 big-endian units of valid UTF-8 text.
uint8_t* InterPutUtf16(uint8_t* p, std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Continuation bytes are read unchecked: NumberString has already refused text for which
  // CFUtf16Length is negative.
  for (size_t i = 0; i < n;) {
    unsigned c = s[i];
    unsigned cp;
    if (c < 0x80) {
      cp = c;
      i += 1;
    } else if (c < 0xE0) {
      cp = (c & 0x1F) << 6 | (s[i + 1] & 0x3F);
      i += 2;
    } else if (c < 0xF0) {
      cp = (c & 0x0F) << 12 | (s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      i += 3;
    } else {
      cp = (c & 0x07) << 18 | (s[i + 1] & 0x3F) << 12 | (s[i + 2] & 0x3F) << 6 | (s[i + 3] & 0x3F);
      i += 4;
    }
    if (cp >= 0x10000) {
      // Beyond 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, which gives 0xD83D and
      // then 0xDE00.
      cp -= 0x10000;
      p = InterPutBigEndian(p, 0xD800 | cp >> 10, 2);
      cp = 0xDC00 | (cp & 0x3FF);
    }
    p = InterPutBigEndian(p, cp, 2);
  }
  return p;
}

class InterBinaryWriter {
 public:
  bool Write(CFTypeRef root, std::vector<uint8_t>* out) {
    uint64_t top = 0;
    if (!Number(root, 0, &top)) return false;
    const uint64_t count = items_.size();
    // The highest index is count - 1, so 256 objects still fit one-byte references and 257 need
    // two.
    refWidth_ = InterWidth(count - 1);
    // References are added only now because their width depends on the final object count.
    const size_t objectsEnd = kHeaderBytes + bodyBytes_ + refs_.size() * refWidth_;
    // Every object starts before objectsEnd, so a width that holds it holds each offset in the
    // table.
    const unsigned offsetWidth = InterWidth(objectsEnd);
    const size_t start = out->size();
    out->resize(start + objectsEnd + count * offsetWidth + kTrailerBytes);
    // Offsets count from the list's own start, not from the start of `out`, which may already hold
    // bytes.
    uint8_t* const base = out->data() + start;
    memcpy(base, "bplist00", kHeaderBytes);
    uint8_t* p = base + kHeaderBytes;
    uint8_t* table = base + objectsEnd;
    for (const Item& item : items_) {
      table = InterPutBigEndian(table, static_cast<uint64_t>(p - base), offsetWidth);
      p = Put(p, item);
    }
    // `table` now stands just past the last offset, where the 32-byte trailer begins: six zeros,
    // two widths and three 8-byte integers.
    memset(table, 0, 6);
    table[6] = static_cast<uint8_t>(offsetWidth);
    table[7] = static_cast<uint8_t>(refWidth_);
    table = InterPutBigEndian(table + 8, count, 8);
    table = InterPutBigEndian(table, top, 8);
    InterPutBigEndian(table, objectsEnd, 8);
    return true;
  }

 private:
  struct Item {
    const CFObject* object;
    uint64_t extra;  // containers: index of the first reference; strings: UTF-16 units, or 0 for ASCII
  };

  // Gives the object its number and counts its bytes; false when it cannot be written.
  bool Number(CFTypeRef object, int depth, uint64_t* id) {
    auto* o = static_cast<const CFObject*>(object);
    // The depth bound also ends the walk of a container that holds itself.
    if (!o || depth > kCFPlistMaxDepth) return false;
    switch (o->typeId) {
      case kCFStringTypeID:
        return NumberString(static_cast<const __CFString*>(o), id);
      case kCFNumberTypeID: {
        auto* n = static_cast<const __CFNumber*>(o);
        bool wide = n->isReal || n->integer < 0;
        // 200 counts two bytes, the marker and 0xC8; a negative integer or a real counts nine.
        bodyBytes_ += 1 + (wide ? 8 : InterWidth(static_cast<uint64_t>(n->integer)));
        return Add(o, kNoExtra, id);
      }
      case kCFBooleanTypeID:
        bodyBytes_ += 1;
        return Add(o, kNoExtra, id);
      case kCFDateTypeID: {
        if (!std::isfinite(static_cast<const __CFDate*>(o)->time)) return false;
        bodyBytes_ += 9;
        return Add(o, kNoExtra, id);
      }
      case kCFDataTypeID: {
        size_t n = static_cast<const __CFData*>(o)->Size();
        bodyBytes_ += InterMarkerBytes(n) + n;
        return Add(o, kNoExtra, id);
      }
      case kCFArrayTypeID: {
        auto& values = static_cast<const __CFArray*>(o)->values;
        size_t first = refs_.size();
        // The slots are taken before the children are numbered, so one container's references stay
        // together. For [[a], b] the outer array owns slots 0 and 1 and the inner one slot 2.
        refs_.resize(first + values.size());
        bodyBytes_ += InterMarkerBytes(values.size());
        Add(o, first, id);
        for (size_t i = 0; i < values.size(); ++i) {
          uint64_t child = 0;
          if (!Number(values[i], depth + 1, &child)) return false;
          // Stored by index after the recursion, because nested containers may have made refs_
          // move.
          refs_[first + i] = child;
        }
        return true;
      }
      case kCFDictionaryTypeID: {
        auto& entries = static_cast<const __CFDictionary*>(o)->entries;
        const size_t n = entries.size(), first = refs_.size();
        refs_.resize(first + 2 * n);
        bodyBytes_ += InterMarkerBytes(n);
        Add(o, first, id);
        for (size_t i = 0; i < n; ++i) {
          auto* key = CFCast<__CFString>(entries[i].first, kCFStringTypeID);
          uint64_t k = 0, v = 0;
          if (!key || !NumberString(key, &k) || !Number(entries[i].second, depth + 1, &v)) return false;
          // Keys fill the first n slots and values the next n: two entries give key, key, value,
          // value.
          refs_[first + i] = k;
          refs_[first + n + i] = v;
        }
        return true;
      }
      default:
        return false;
    }
  }

  bool NumberString(const __CFString* s, uint64_t* id) {
    const std::string_view text = s->Text();
    // Only strings are shared; another object met twice is numbered and written twice.
    auto seen = strings_.find(text);
    if (seen != strings_.end()) {
      *id = seen->second;
      return true;
    }
    long units = CFUtf16Length(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    if (units < 0) return false;
    // Only ASCII has as many UTF-16 units as UTF-8 bytes: a two-byte character is one unit, a
    // four-byte one is two.
    bool ascii = static_cast<size_t>(units) == text.size();
    bodyBytes_ += InterMarkerBytes(static_cast<uint64_t>(units)) + (ascii ? text.size() : 2 * units);
    // Zero can mark ASCII because any other text has at least one unit; the empty string counts as
    // ASCII.
    Add(s, ascii ? 0 : static_cast<uint64_t>(units), id);
    // The map's keys are views, so the strings must stay alive and unchanged until the write ends.
    strings_.emplace(text, *id);
    return true;
  }

  bool Add(const CFObject* object, uint64_t extra, uint64_t* id) {
    *id = items_.size();
    items_.push_back({object, extra});
    return true;
  }

  uint8_t* PutRefs(uint8_t* p, size_t first, size_t count) const {
    for (size_t i = 0; i < count; ++i) p = InterPutBigEndian(p, refs_[first + i], refWidth_);
    return p;
  }

  uint8_t* Put(uint8_t* p, const Item& item) const {
    switch (item.object->typeId) {
      case kCFStringTypeID: {
        const std::string_view text = static_cast<const __CFString*>(item.object)->Text();
        if (item.extra == 0) {
          p = InterPutMarker(p, 0x5, text.size());
          memcpy(p, text.data(), text.size());
          return p + text.size();
        }
        return InterPutUtf16(InterPutMarker(p, 0x6, item.extra), text);
      }
      case kCFNumberTypeID: {
        auto* n = static_cast<const __CFNumber*>(item.object);
        if (n->isReal) return InterPutDouble(p, 0x23, n->real);
        // Negative values as signed 8-byte integers; others in the smallest unsigned width.
        uint64_t v = static_cast<uint64_t>(n->integer);
        // The width rule must match the one in Number. A negative value keeps its two's complement
        // bits, so -1 is written as eight 0xFF bytes.
        return InterPutInteger(p, v, n->integer < 0 ? 8 : InterWidth(v));
      }
      case kCFBooleanTypeID:
        *p = static_cast<const __CFBoolean*>(item.object)->value ? 0x09 : 0x08;
        return p + 1;
      case kCFDateTypeID:
        return InterPutDouble(p, 0x33, static_cast<const __CFDate*>(item.object)->time);
      case kCFDataTypeID: {
        auto* d = static_cast<const __CFData*>(item.object);
        p = InterPutMarker(p, 0x4, d->Size());
        // memcpy must not be given a null pointer even for zero bytes, so empty data skips it.
        if (d->Size() > 0) memcpy(p, d->Bytes(), d->Size());
        return p + d->Size();
      }
      case kCFArrayTypeID: {
        size_t n = static_cast<const __CFArray*>(item.object)->values.size();
        return PutRefs(InterPutMarker(p, 0xA, n), item.extra, n);
      }
      // Number refuses unknown kinds, so only dictionaries arrive here; a kind added there needs
      // its own case above.
      default: {  // dictionary: keys, then values
        size_t n = static_cast<const __CFDictionary*>(item.object)->entries.size();
        // The marker carries the number of pairs, while twice as many references follow it.
        return PutRefs(InterPutMarker(p, 0xD, n), item.extra, 2 * n);
      }
    }
  }

  // Items point at the caller's objects without retaining them, so the tree must outlive the call.
  std::vector<Item> items_;
  std::vector<uint64_t> refs_;
  std::unordered_map<std::string_view, uint64_t> strings_;
  size_t bodyBytes_ = 0;  // objects without their references
  unsigned refWidth_ = 1;
};

}  // namespace

bool CFBinaryPlistWrite(CFTypeRef object, std::vector<uint8_t>* out) {
  try {
    // A fresh writer serves each call, so no numbering or byte count carries over from an earlier
    // list.
    return InterBinaryWriter().Write(object, out);
  } catch (const std::bad_alloc&) {
    return false;  // `out` is resized only once everything is counted, so it is as it was
  }
}
