// Strings, numbers, booleans, dates and data.
#include "CoreFoundation/CFObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>

namespace {

// Builds value objects and reads them back through opaque references. Creators that can refuse
// input do so by returning null before allocating; readers cast to the expected type first and
// answer zero, false or null when that gives no object. The two string creators pass their bytes
// through CFUtf16Length, which validates and counts in one scan, and hand the count to the new
// string. Numbers keep either a real or an integer field, with isReal telling which, and are
// converted to the requested type on reading.
bool InterIsRealType(CFNumberType type) {
  return type == kCFNumberFloat32Type || type == kCFNumberFloat64Type || type == kCFNumberFloatType ||
         type == kCFNumberDoubleType || type == kCFNumberCGFloatType;
}

// Byte width of an integer number type.
size_t InterIntegerWidth(CFNumberType type) {
  switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
      return 1;
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
      return 2;
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
      return 4;
    default:
      // The 64-bit, long, long long, CFIndex and NSInteger types end here and are read and written
      // as eight bytes. Callers must rule out real types first, as those would land here too.
      return 8;
  }
}

// Relies on the type constants running without gaps from 1 to 16.
bool InterValidType(CFNumberType type) { return type >= kCFNumberSInt8Type && type <= kCFNumberCGFloatType; }

const __CFBoolean gTrue(true);
const __CFBoolean gFalse(false);

struct InterConstantString : CFOwnedString {
  // Marked immortal because the table hands the same object to every caller without adding a
  // reference, and gDataWritten is a static object that must not be deleted.
  explicit InterConstantString(std::string value) : CFOwnedString(std::move(value)) { immortal = true; }
};
// Made outside the constant-string table, so CFSTR with the same text yields a different object;
// compare by value, not by pointer.
const InterConstantString gDataWritten("kCFStreamPropertyDataWritten");

}  // namespace

// Number of UTF-16 units of valid UTF-8 text, or -1 when the bytes are not valid UTF-8.
long CFUtf16Length(const unsigned char* p, size_t n) {
  long units = 0;
  size_t i = 0;
  while (i < n) {
    // ASCII runs eight bytes at a time
    uint64_t word;
    // The mask picks the top bit of each byte, so zero means eight ASCII bytes and eight units.
    // With 20 ASCII bytes, two words are taken and the last four bytes go one by one. The memcpy
    // avoids an unaligned read.
    if (i + 8 <= n && (memcpy(&word, p + i, 8), (word & 0x8080808080808080ull) == 0)) {
      units += 8;
      i += 8;
      continue;
    }
    unsigned c = p[i];
    size_t len;
    unsigned cp;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      // A continuation byte in lead position, or a lead of 0xF8 and above, ends the scan.
      return -1;
    }
    // Must come before the loop below, which would otherwise read past the end on a cut-off
    // sequence.
    if (i + len > n) return -1;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return -1;
      // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 0xE9, two bytes but
      // one unit.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    static const unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by sequence length and rejects overlong forms: C0 80 decodes to 0,
    // below the 0x80 minimum for two bytes. Surrogate code points are rejected as well.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    // Code points from 0x10000 need a surrogate pair in UTF-16, so F0 9F 98 80 counts as two.
    units += cp >= 0x10000 ? 2 : 1;
    i += len;
  }
  return units;
}

const CFBooleanRef kCFBooleanTrue = &gTrue;
const CFBooleanRef kCFBooleanFalse = &gFalse;
const CFStringRef kCFStreamPropertyDataWritten = &gDataWritten;

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char* text, CFStringEncoding encoding) {
  if (!text || (encoding != kCFStringEncodingUTF8 && encoding != kCFStringEncodingASCII)) return nullptr;
  size_t n = strlen(text);
  if (encoding == kCFStringEncodingASCII &&
      std::any_of(text, text + n, [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return nullptr;
  const long units = CFUtf16Length(reinterpret_cast<const unsigned char*>(text), n);
  if (units < 0) return nullptr;
  return new CFOwnedString(std::string(text, n), units);
}

CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef, CFDataRef data, CFStringEncoding encoding) {
  auto* d = CFCast<__CFData>(data, kCFDataTypeID);
  if (!d || encoding != kCFStringEncodingUTF8) return nullptr;
  const auto* text = reinterpret_cast<const char*>(d->Bytes());
  const long units = CFUtf16Length(d->Bytes(), d->Size());
  if (units < 0) return nullptr;
  // An empty data object may give a null pointer, which std::string must not be built from; the
  // scan above does not touch it at length zero.
  return new CFOwnedString(text ? std::string(text, d->Size()) : std::string(), units);
}

CFStringRef __CFStringMakeConstantString(const char* text) {
  if (!text) return nullptr;
  static std::mutex lock;
  // Created on first use, so constants such as kCFRunLoopDefaultMode can call this during static
  // initialization, and never deleted, so the strings outlast static destruction.
  static auto* table = new std::unordered_map<std::string, InterConstantString*>();
  std::lock_guard<std::mutex> guard(lock);
  // A new text gets a null slot here, filled on the next line; an equal text finds the existing
  // object.
  auto& slot = (*table)[text];
  if (!slot) slot = new InterConstantString(text);
  return slot;
}

CFIndex CFStringGetLength(CFStringRef str) {
  auto* s = CFCast<__CFString>(str, kCFStringTypeID);
  if (!s) return 0;
  if (s->utf16Units >= 0) return static_cast<CFIndex>(s->utf16Units);
  const std::string_view text = s->Text();
  long units = CFUtf16Length(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  // Text that is not valid UTF-8 falls back to its byte count.
  return units < 0 ? static_cast<CFIndex>(text.size()) : units;
}

Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex size, CFStringEncoding encoding) {
  auto* s = CFCast<__CFString>(str, kCFStringTypeID);
  if (!s || !buffer || encoding != kCFStringEncodingUTF8 || size <= 0) return false;
  const std::string_view text = s->Text();
  // "hello" needs size 6; with 5 the call fails and leaves the buffer untouched.
  if (text.size() + 1 > static_cast<size_t>(size)) return false;
  memcpy(buffer, text.data(), text.size());
  buffer[text.size()] = '\0';
  return true;
}

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* value) {
  if (!value || !InterValidType(type)) return nullptr;
  auto* n = new __CFNumber(type, InterIsRealType(type));
  // The pointer must be read at the width the type names: float here, double for the other real
  // types.
  if (type == kCFNumberFloat32Type || type == kCFNumberFloatType) {
    n->real = *static_cast<const float*>(value);
  } else if (n->isReal) {
    n->real = *static_cast<const double*>(value);
  } else {
    switch (InterIntegerWidth(type)) {
      case 1:
        n->integer = *static_cast<const int8_t*>(value);
        break;
      case 2:
        n->integer = *static_cast<const int16_t*>(value);
        break;
      case 4:
        n->integer = *static_cast<const int32_t*>(value);
        break;
      default:
        n->integer = *static_cast<const int64_t*>(value);
        break;
    }
  }
  return n;
}

CFNumberType CFNumberGetType(CFNumberRef number) {
  auto* n = CFCast<__CFNumber>(number, kCFNumberTypeID);
  return n ? n->numberType : 0;
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value) {
  auto* n = CFCast<__CFNumber>(number, kCFNumberTypeID);
  if (!n || !value || !InterValidType(type)) return false;
  if (InterIsRealType(type)) {
    double d = n->isReal ? n->real : static_cast<double>(n->integer);
    if (type == kCFNumberFloat32Type || type == kCFNumberFloatType) {
      float f = static_cast<float>(d);
      *static_cast<float*>(value) = f;
      // The rounded value is stored either way: 0.5 returns true, 0.1 false. NaN needs its own
      // test because it never equals itself.
      return static_cast<double>(f) == d || std::isnan(d);
    }
    *static_cast<double*>(value) = d;
    return n->isReal || static_cast<long long>(d) == n->integer;
  }
  long long v;
  bool exact = true;
  if (n->isReal) {
    double d = n->real;
    // Converting an out-of-range double to an integer is undefined, so it is caught first. The
    // lower bound, -2^63, fits and is included; 2^63 does not. The negated form also catches NaN,
    // and zero is stored.
    if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)) {
      v = 0;
      exact = false;
    } else {
      v = static_cast<long long>(d);
      // A fraction is cut off and reported: 2.5 stores 2 and returns false.
      exact = static_cast<double>(v) == d;
    }
  } else {
    v = n->integer;
  }
  switch (InterIntegerWidth(type)) {
    case 1:
      *static_cast<int8_t*>(value) = static_cast<int8_t>(v);
      // Narrowing keeps the low bits, so 300 is stored as 44 and the comparison returns false.
      return exact && v == static_cast<int8_t>(v);
    case 2:
      *static_cast<int16_t*>(value) = static_cast<int16_t>(v);
      return exact && v == static_cast<int16_t>(v);
    case 4:
      *static_cast<int32_t*>(value) = static_cast<int32_t>(v);
      return exact && v == static_cast<int32_t>(v);
    default:
      *static_cast<int64_t*>(value) = v;
      return exact;
  }
}

Boolean CFBooleanGetValue(CFBooleanRef boolean) {
  auto* b = CFCast<__CFBoolean>(boolean, kCFBooleanTypeID);
  return b && b->value;
}

CFDateRef CFDateCreate(CFAllocatorRef, CFAbsoluteTime at) { return new __CFDate(at); }

CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date) {
  auto* d = CFCast<__CFDate>(date, kCFDateTypeID);
  return d ? d->time : 0;
}

CFDataRef CFDataCreate(CFAllocatorRef, const uint8_t* bytes, CFIndex length) {
  if (length < 0 || (length > 0 && !bytes)) return nullptr;
  auto* d = new __CFData();
  d->Assign(bytes, static_cast<size_t>(length));
  return d;
}

namespace {
// Only the address matters: it gives kCFAllocatorNull a value distinct from the null default
// allocator.
const char gNullAllocator = 0;
}
const CFAllocatorRef kCFAllocatorNull = &gNullAllocator;

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const uint8_t* bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator) {
  if (bytesDeallocator != kCFAllocatorNull || length < 0 || (length > 0 && !bytes)) return nullptr;
  auto* d = new __CFData();
  d->Lend(bytes, static_cast<size_t>(length));
  return d;
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  auto* d = new __CFData();
  // Capacity only reserves room and sets no limit here; zero or a negative value is ignored.
  if (capacity > 0) d->Reserve(static_cast<size_t>(capacity));
  return d;
}

void CFDataAppendBytes(CFMutableDataRef data, const uint8_t* bytes, CFIndex length) {
  auto* d = CFCast<__CFData>(data, kCFDataTypeID);
  if (d && bytes && length > 0) d->Append(bytes, static_cast<size_t>(length));
}

CFIndex CFDataGetLength(CFDataRef data) {
  auto* d = CFCast<__CFData>(data, kCFDataTypeID);
  return d ? static_cast<CFIndex>(d->Size()) : 0;
}

const uint8_t* CFDataGetBytePtr(CFDataRef data) {
  auto* d = CFCast<__CFData>(data, kCFDataTypeID);
  return d && d->Size() > 0 ? d->Bytes() : nullptr;
}
