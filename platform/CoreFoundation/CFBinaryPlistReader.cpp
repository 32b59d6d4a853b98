// Binary property-list reader: objects are made straight from the bytes, each object of the table
// once, in one arena; what is referenced again is shared, and UTF-8 text and data stay in the list.
#include "CoreFoundation/CFBinaryPlist.h"

#include "CoreFoundation/CFArena.h"
#include "CoreFoundation/CFObject.h"
#include "CoreFoundation/CFPlistBridge.h"
#include "TextUtility.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr size_t kHeaderBytes = 8;
constexpr size_t kTrailerBytes = 32;
constexpr uint64_t kUnread = 0;
constexpr uint64_t kReading = ~0ull;

class InterBinaryReader {
 public:
  explicit InterBinaryReader(const __CFData& list)
      : list_(list),
        arena_(new CFArena(list)),
        p_(arena_->Bytes()),
        end_(list.Size() - kTrailerBytes),
        bound_(std::min<uint64_t>(end_, kCFBinaryPlistMaxValues)) {}
  InterBinaryReader(const InterBinaryReader&) = delete;
  InterBinaryReader& operator=(const InterBinaryReader&) = delete;
  ~InterBinaryReader() {
    for (const Slot& slot : slots_) CFRelease(slot.object);
    arena_->Seal();
  }

  CFTypeRef Read() {
    const uint8_t* trailer = p_ + end_;
    offsetWidth_ = trailer[6];
    refWidth_ = trailer[7];
    const uint64_t count = CFReadBigEndian(trailer + 8, 8);
    const uint64_t top = CFReadBigEndian(trailer + 16, 8);
    table_ = CFReadBigEndian(trailer + 24, 8);
    if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8 || count == 0 || top >= count ||
        table_ < kHeaderBytes || table_ > end_ || count > (end_ - table_) / offsetWidth_)
      return nullptr;
    slots_.resize(count);
    CFTypeRef root = Object(top, 0);
    // Shared containers unfold into one value per reference: a copy of the list (into libplist's nodes
    // or the caller's values) costs that many. More than the list has bytes, or than the fixed bound,
    // can only come from a list made to exhaust memory.
    if (failed_ || slots_[top].unfolded > bound_) {
      CFRelease(root);
      return nullptr;
    }
    return root;
  }

 private:
  struct Slot {
    const void* object = nullptr;  // one reference held until the reader ends
    uint64_t unfolded = kUnread;   // values the object stands for once shared containers are copied
  };

  CFTypeRef Fail() {
    failed_ = true;
    return nullptr;
  }

  // The object of table entry `index`, retained for the caller; null when left out or on failure.
  CFTypeRef Object(uint64_t index, int depth) {
    if (index >= slots_.size()) return Fail();
    Slot& slot = slots_[index];
    if (slot.unfolded == kReading) return Fail();  // a container inside itself
    if (slot.unfolded == kUnread) {
      if (depth > kCFPlistMaxDepth) return nullptr;
      slot.unfolded = kReading;
      uint64_t unfolded = 1;
      CFTypeRef object = Make(CFReadBigEndian(p_ + table_ + index * offsetWidth_, offsetWidth_), depth, &unfolded);
      if (failed_) return nullptr;
      slot.object = object;
      slot.unfolded = unfolded;
    }
    return CFRetain(slot.object);
  }

  // Length of a marker's payload: the low nibble, or an integer object after it.
  bool Length(uint64_t* at, unsigned low, uint64_t* length) {
    if (low != 0xF) {
      *length = low;
      return true;
    }
    if (*at >= end_ || (p_[*at] >> 4) != 0x1 || (p_[*at] & 0xF) > 3) return false;
    unsigned width = 1u << (p_[*at] & 0xF);
    if (end_ - *at - 1 < width) return false;
    *length = CFReadBigEndian(p_ + *at + 1, width);
    *at += 1 + width;
    return true;
  }

  bool Fits(uint64_t at, uint64_t count, uint64_t unit) const { return at <= end_ && count <= (end_ - at) / unit; }

  CFTypeRef Make(uint64_t at, int depth, uint64_t* unfolded) {
    if (at >= end_) return Fail();
    const unsigned marker = p_[at], low = marker & 0xF;
    ++at;
    uint64_t length = 0;
    switch (marker >> 4) {
      case 0x0:
        if (low == 0x8 || low == 0x9) return low == 0x9 ? kCFBooleanTrue : kCFBooleanFalse;
        return Fail();
      case 0x1: {  // 1, 2, 4 or 8 bytes; of 16, the low 8
        if (low > 4) return Fail();
        const unsigned width = 1u << low;
        if (!Fits(at, width, 1)) return Fail();
        auto* n = arena_->Make<__CFNumber>(kCFNumberSInt64Type, false);
        n->integer =
            static_cast<long long>(CFReadBigEndian(p_ + at + (width > 8 ? width - 8 : 0), width > 8 ? 8 : width));
        return n;
      }
      case 0x2: {
        if ((low != 2 && low != 3) || !Fits(at, 1u << low, 1)) return Fail();
        auto* n = arena_->Make<__CFNumber>(kCFNumberFloat64Type, true);
        n->real = low == 2 ? InterFloat(CFReadBigEndian(p_ + at, 4)) : InterDouble(CFReadBigEndian(p_ + at, 8));
        return n;
      }
      case 0x3:
        if (low != 3 || !Fits(at, 8, 1)) return Fail();
        return arena_->Make<__CFDate>(InterDouble(CFReadBigEndian(p_ + at, 8)));
      case 0x4: {
        if (!Length(&at, low, &length) || !Fits(at, length, 1)) return Fail();
        return arena_->Make<__CFData>(list_, static_cast<size_t>(at), static_cast<size_t>(length));  // in place
      }
      case 0x5:
        if (!Length(&at, low, &length) || !Fits(at, length, 1)) return Fail();
        return Utf8(reinterpret_cast<const char*>(p_ + at), length);
      case 0x6:
        if (!Length(&at, low, &length) || !Fits(at, length, 2)) return Fail();
        return Utf16(p_ + at, length);
      case 0x8:
        return nullptr;  // identifiers have no kind here: left out
      case 0xA:
      case 0xC:  // a set reads as an array
        if (!Length(&at, low, &length) || !Fits(at, length, refWidth_)) return Fail();
        return Array(at, length, depth, unfolded);
      case 0xD:
        if (!Length(&at, low, &length) || !Fits(at, length, 2 * refWidth_)) return Fail();
        return Dictionary(at, length, depth, unfolded);
      default:
        return Fail();
    }
  }

  static double InterDouble(uint64_t bits) {
    double v;
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  static double InterFloat(uint64_t bits) {
    uint32_t b = static_cast<uint32_t>(bits);
    float v;
    memcpy(&v, &b, sizeof v);
    return v;
  }

  CFTypeRef Utf8(const char* text, uint64_t length) {
    if (memchr(text, 0, length)) return Fail();  // as the XML path, which cannot carry a zero
    const long units = CFUtf16Length(reinterpret_cast<const unsigned char*>(text), length);
    if (units < 0) return nullptr;
    return arena_->Make<__CFString>(text, static_cast<size_t>(length), units);  // in place
  }

  CFTypeRef Utf16(const uint8_t* at, uint64_t units) {
    std::string text;
    text.reserve(units * 3);
    for (uint64_t i = 0; i < units; ++i) {
      unsigned cp = static_cast<unsigned>(CFReadBigEndian(at + 2 * i, 2));
      if (cp == 0) return Fail();
      if (cp >= 0xDC00 && cp <= 0xDFFF) return nullptr;  // a lone low surrogate: not text
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        unsigned low = i + 1 < units ? static_cast<unsigned>(CFReadBigEndian(at + 2 * (i + 1), 2)) : 0;
        if (low < 0xDC00 || low > 0xDFFF) return nullptr;
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
      zu::text::append_utf8(text, cp);
    }
    return arena_->Make<CFOwnedString>(std::move(text), static_cast<long>(units));
  }

  uint64_t Ref(uint64_t at) const { return CFReadBigEndian(p_ + at, refWidth_); }

  // Adds what a child stands for, saturating above the bound.
  void Unfold(uint64_t* total, uint64_t index) const {
    const uint64_t child = slots_[index].unfolded;
    *total = child > bound_ || *total + child > bound_ ? bound_ + 1 : *total + child;
  }

  CFTypeRef Array(uint64_t at, uint64_t count, int depth, uint64_t* unfolded) {
    auto* array = arena_->Make<__CFArray>(true, arena_.get());
    array->values.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t index = Ref(at + i * refWidth_);
      CFTypeRef value = Object(index, depth + 1);
      if (failed_) break;
      if (slots_[index].unfolded != kUnread) Unfold(unfolded, index);
      if (value) array->values.push_back(value);
    }
    return Done(array);
  }

  CFTypeRef Dictionary(uint64_t at, uint64_t count, int depth, uint64_t* unfolded) {
    auto* dict = arena_->Make<__CFDictionary>(true, true, arena_.get());
    dict->entries.reserve(count);
    for (uint64_t i = 0; i < count && !failed_; ++i) {
      const uint64_t keyIndex = Ref(at + i * refWidth_), valueIndex = Ref(at + (count + i) * refWidth_);
      CFTypeRef key = Object(keyIndex, depth + 1);
      if (failed_) break;
      if (key && CFGetTypeID(key) != kCFStringTypeID) {
        CFRelease(key);
        Fail();  // keys are strings
        break;
      }
      if (!key || dict->Find(key) >= 0) {  // text that is not valid, or a repeated key: the first value stays
        CFRelease(key);
        continue;
      }
      CFTypeRef value = Object(valueIndex, depth + 1);
      if (failed_) {
        CFRelease(key);
        break;
      }
      if (slots_[valueIndex].unfolded != kUnread) Unfold(unfolded, valueIndex);
      if (value)
        dict->Append(key, value);
      else
        CFRelease(key);
    }
    return Done(dict);
  }

  CFTypeRef Done(CFTypeRef container) {
    if (!failed_) return container;
    CFRelease(container);
    return nullptr;
  }

  struct InterDrop {
    void operator()(CFArena* arena) const { arena->Drop(); }
  };

  const __CFData& list_;
  const std::unique_ptr<CFArena, InterDrop> arena_;  // the reader's count, dropped after its slots
  const uint8_t* const p_;                           // the list's bytes, as the arena keeps them
  const uint64_t end_;                               // where the trailer starts
  const uint64_t bound_;                             // values the list may unfold to
  uint64_t table_ = 0;
  unsigned offsetWidth_ = 0, refWidth_ = 0;
  std::vector<Slot> slots_;
  bool failed_ = false;
};

}  // namespace

CFTypeRef CFBinaryPlistRead(const __CFData& list) {
  if (list.Size() < kHeaderBytes + kTrailerBytes || memcmp(list.Bytes(), "bplist00", kHeaderBytes) != 0) return nullptr;
  try {
    return InterBinaryReader(list).Read();
  } catch (const std::bad_alloc&) {
    return nullptr;  // a list too large for this process is refused like a malformed one
  }
}
