// Binary property lists: the bytes our writer lays out, and what our reader makes of hand-built lists.
#include "CoreFoundation/CFBinaryPlist.h"
#include "CoreFoundation/CFPlistBridge.h"
#include "CoreFoundation/CoreFoundation.h"
#include "PlistTestIo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::string;

// Tests rely on a list that cannot be written coming back as an empty string, so check for that
// before treating the result as a list.
std::string Write(CFPropertyListRef list) { return WriteList(list, kCFPropertyListBinaryFormat_v1_0); }

// Gives null when the reader refuses the bytes; otherwise the caller owns the result and has to
// release it.
CFPropertyListRef Read(const std::string& bytes) { return ReadList(bytes); }

// Reads `width` bytes, at most 8, with the highest first: 01 2B gives 1 << 8 | 0x2B = 299. The
// range `at` to `at + width` must lie inside the string.
uint64_t BigEndian(const std::string& s, size_t at, size_t width) {
  uint64_t v = 0;
  // The cast to uint8_t matters where char is signed: a byte such as 0xFF would otherwise widen to
  // -1 and set all the higher bits of `v`.
  for (size_t i = 0; i < width; ++i)
    v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// The fields of a list's last 32 bytes: the byte widths of one offset-table entry and of one
// reference, the number of objects, the index of the top object and the position of the offset
// table.
struct Trailer {
  unsigned offsetWidth, refWidth;
  uint64_t count, top, table;
};

// Needs a list of at least 32 bytes. The empty result of a failed write would make the subtraction
// wrap around and the indexing run out of range.
Trailer TrailerOf(const std::string& list) {
  const size_t t = list.size() - 32;
  // Bytes 0 to 5 of the trailer are skipped; the two widths are single bytes at 6 and 7, and three
  // eight-byte numbers fill the rest.
  return {static_cast<uint8_t>(list[t + 6]), static_cast<uint8_t>(list[t + 7]), BigEndian(list, t + 8, 8),
          BigEndian(list, t + 16, 8), BigEndian(list, t + 24, 8)};
}

// A list of the given objects (object 0 on top) with 2-byte (or `offsetWidth`-byte) offsets and 1-byte
// references.
std::string Build(const std::vector<Bytes>& objects, unsigned offsetWidth = 2) {
  // The header takes 8 bytes, so object 0 always starts at offset 8.
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  for (const Bytes& o : objects) {
    // The offset has to be noted before the object is appended, since it is the position of the
    // object's marker byte.
    offsets.push_back(out.size());
    out += o;
  }
  const size_t table = out.size();
  // Offsets go out highest byte first and are cut to `offsetWidth` bytes: with the default of 2,
  // an object starting beyond 65535 would get a wrong entry.
  for (size_t at : offsets)
    for (unsigned i = offsetWidth; i-- > 0;)
      out += static_cast<char>(at >> (8 * i));
  // The trailer starts with six zero bytes, then the two widths. The reference width is fixed at
  // 1, so hand-built containers can name objects 0 to 255 only.
  out += std::string(6, '\0') + static_cast<char>(offsetWidth) + '\x01';
  // Count, top object and table position, eight bytes each. The top index is fixed at 0, which is
  // why callers put the outermost container first.
  for (uint64_t v : {static_cast<uint64_t>(offsets.size()), uint64_t{0}, static_cast<uint64_t>(table)})
    for (int i = 7; i >= 0; --i)
      out += static_cast<char>(v >> (8 * i));
  return out;
}

// Int and Str return new objects that the caller must release or hand to ArrayOf.
CFNumberRef Int(long long v) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &v); }
CFStringRef Str(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

// Takes over the caller's reference to each value, so newly created objects can be passed inline
// without leaking. A caller may go on using a value it passed only as long as the array lives.
CFMutableArrayRef ArrayOf(std::initializer_list<CFTypeRef> values) {
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  for (CFTypeRef v : values) {
    CFArrayAppendValue(array, v);
    // The array's callbacks retained the value on append; dropping the caller's reference leaves
    // the array as its owner.
    CFRelease(v);
  }
  return array;
}

// A value that does not fit a signed 64-bit integer fails the running test but does not stop it;
// the caller then goes on with whatever is in `v`.
long long IntOf(CFTypeRef n) {
  long long v = 0;
  EXPECT_TRUE(CFNumberGetValue(static_cast<CFNumberRef>(n), kCFNumberSInt64Type, &v));
  return v;
}

}  // namespace

TEST(CFBinaryPlist, IntegersTakeTheSmallestWidthAndNegativesEightSignedBytes) {
  // The marker's low digit is the power of two of the width: 0x10 is one byte, 0x11 two, 0x12
  // four, 0x13 eight. The shorter forms are unsigned, so 255 fits in one byte, while -1 has to
  // take all eight. Bytes get an explicit length because a zero byte would otherwise end the
  // literal.
  const struct {
    long long value;
    Bytes object;
  } rows[] = {
      {0, Bytes("\x10\x00", 2)},
      {255, Bytes("\x10\xff", 2)},
      {256, Bytes("\x11\x01\x00", 3)},
      {65535, Bytes("\x11\xff\xff", 3)},
      {65536, Bytes("\x12\x00\x01\x00\x00", 5)},
      {4294967295LL, Bytes("\x12\xff\xff\xff\xff", 5)},
      {4294967296LL, Bytes("\x13\x00\x00\x00\x01\x00\x00\x00\x00", 9)},
      {9223372036854775807LL, Bytes("\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 9)},
      {-1, Bytes("\x13\xff\xff\xff\xff\xff\xff\xff\xff", 9)},
      {-9223372036854775807LL - 1, Bytes("\x13\x80\x00\x00\x00\x00\x00\x00\x00", 9)},
  };
  for (const auto& row : rows) {
    CFNumberRef n = Int(row.value);
    std::string list = Write(n);
    // Header, the single object, a one-byte offset (the object starts at 8) and the trailer: for
    // the value 0 that is 8 + 2 + 1 + 32 = 43 bytes.
    ASSERT_EQ(list.size(), 8 + row.object.size() + 1 + 32) << row.value;
    EXPECT_EQ(list.substr(0, 8), "bplist00");
    EXPECT_EQ(list.substr(8, row.object.size()), row.object) << row.value;
    CFTypeRef back = Read(list);
    EXPECT_EQ(IntOf(back), row.value);
    CFRelease(back);
    CFRelease(n);
  }
}

TEST(CFBinaryPlist, WidthsGrowWithTheObjectCountAndTheOffsets) {
  // 300 objects need two-byte references; 70,000 bytes of data need four-byte offsets.
  CFMutableArrayRef many = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  // 299 numbers and the array itself make 300 objects. The values all differ, so the count holds
  // even if a writer shares equal numbers.
  for (int i = 0; i < 299; ++i) {
    CFNumberRef n = Int(i * 1000);
    CFArrayAppendValue(many, n);
    CFRelease(n);
  }
  std::string list = Write(many);
  Trailer t = TrailerOf(list);
  EXPECT_EQ(t.count, 300u);
  EXPECT_EQ(t.refWidth, 2u);
  EXPECT_EQ(t.offsetWidth, 2u);
  EXPECT_EQ(t.top, 0u);
  // A low digit of F says that the count did not fit in the marker and follows as an integer
  // object. 299 is 0x012B, so the bytes after the marker are 11 01 2B; the first two of them are
  // checked.
  EXPECT_EQ(list.substr(8, 3), Bytes("\xaf\x11\x01", 3));  // array marker, then its count as an integer
  CFTypeRef back = Read(list);
  EXPECT_TRUE(CFEqual(back, many));
  CFRelease(back);

  // Whatever is laid out after this blob starts beyond 65535, the largest two-byte offset. The
  // writer is expected to go from two straight to four bytes, not to three.
  std::vector<uint8_t> blob(70000, 0xAB);
  CFDataRef data = CFDataCreate(nullptr, blob.data(), static_cast<CFIndex>(blob.size()));
  // The array now owns `data`, which is why it is not released below.
  CFMutableArrayRef pair = ArrayOf({data, Int(7)});
  list = Write(pair);
  t = TrailerOf(list);
  EXPECT_EQ(t.offsetWidth, 4u);
  EXPECT_EQ(t.refWidth, 1u);
  // Three objects (array, data, number) with four-byte offsets take 12 bytes, and the trailer must
  // follow the table directly and end the list.
  EXPECT_EQ(t.table + 3 * 4 + 32, list.size());
  back = Read(list);
  EXPECT_TRUE(CFEqual(back, pair));
  CFRelease(back);
  CFRelease(pair);
  CFRelease(many);
}

TEST(CFBinaryPlist, EqualStringsAreWrittenOnceAndTextBeyondAsciiAsUtf16) {
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef label = Str("label");
  // The last string is h, é and U+1F4F1. In UTF-16 the final character becomes the surrogate pair
  // D83D DCF1.
  CFMutableArrayRef values = ArrayOf({Str("label"), Str("label"), Str("h\xc3\xa9\xf0\x9f\x93\xb1")});
  CFDictionarySetValue(dict, label, values);
  std::string list = Write(dict);
  // dictionary, "label" (key and both values), array, the non-ASCII string
  EXPECT_EQ(TrailerOf(list).count, 4u);
  // The marker's low digit counts UTF-16 units, not characters or bytes: three characters give
  // 0x64 and eight bytes of text.
  EXPECT_NE(list.find(Bytes("\x64\x00h\x00\xe9\xd8\x3d\xdc\xf1", 9)), std::string::npos);  // 4 UTF-16 units
  CFTypeRef back = Read(list);
  EXPECT_TRUE(CFEqual(back, dict));
  CFRelease(back);
  CFRelease(values);
  CFRelease(label);
  CFRelease(dict);
}

TEST(CFBinaryPlist, DatesReadBackExactlyFarFrom2001) {
  // The first value is 1 January 1900 and the last lies more than 31,000 years ahead. Equality is
  // exact on purpose: going through another epoch would, for instance, round away low bits of
  // 1e-3.
  for (double at : {-3187296000.0, -0.25, 1e-3, 123456.789, 1e12}) {
    CFDateRef date = CFDateCreate(nullptr, at);
    CFTypeRef back = Read(Write(date));
    ASSERT_NE(back, nullptr) << at;
    EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(back)), at);
    CFRelease(back);
    CFRelease(date);
  }
}

TEST(CFBinaryPlist, WhatCannotBeWrittenLeavesTheStreamEmpty) {
  CFDateRef infinite = CFDateCreate(nullptr, 1.0 / 0.0);
  // A constant string is not owned by the caller, so it has no release at the end, unlike the
  // other two values.
  CFStringRef notUtf8 = __CFStringMakeConstantString("\xff\xfe");
  // Null callbacks keep the append from retaining the array. With the usual callbacks it would
  // hold a reference to itself, and the release below could not free it. For the writer it is a
  // cycle that plain recursion would never leave.
  CFMutableArrayRef self = CFArrayCreateMutable(nullptr, 0, nullptr);  // holds itself without retaining
  CFArrayAppendValue(self, self);
  for (CFTypeRef value :
       {static_cast<CFTypeRef>(infinite), static_cast<CFTypeRef>(notUtf8), static_cast<CFTypeRef>(self)})
    EXPECT_EQ(Write(value), "");
  CFRelease(self);
  CFRelease(infinite);
}

TEST(CFBinaryPlist, HandBuiltListsReadAsLibplistReadsThemOrAreRefused) {
  // This encodes the integer 5. Rows use it as a well-formed neighbour, so that a refusal comes
  // from the other object.
  const Bytes one("\x10\x05", 2);
  // Object 0 is the container; its marker's low digit is the count and each following byte is the
  // index of an object. A dictionary lists all keys before all values: D2 01 01 02 03 maps object
  // 1 to object 2 and again to object 3. Literals such as "\x51" "a" are split because the letter
  // would be taken as another hex digit. Rows 1 and 3 are read again by index below, so keep their
  // places when adding rows.
  const struct {
    const char* name;
    std::string list;
    bool readable;
  } rows[] = {
      {"set reads as an array", Build({Bytes("\xc2\x01\x02", 3), Bytes("\x10\x04", 2), one}), true},
      {"sixteen-byte integer keeps its low eight bytes",
       Build({Bytes("\xa1\x01", 2), Bytes("\x14", 1) + std::string(8, '\0') + std::string(8, '\xff')}), true},
      {"container referenced twice", Build({Bytes("\xa2\x01\x01", 3), Bytes("\xa1\x02", 2), one}), true},
      {"repeated key keeps the first value",
       Build({Bytes("\xd2\x01\x01\x02\x03", 5),
              Bytes("\x51"
                    "a",
                    2),
              Bytes("\x10\x01", 2), Bytes("\x10\x02", 2)}),
       true},
      {"null marker", Build({Bytes("\xa2\x01\x02", 3), Bytes("\x00", 1), one}), false},
      {"fill marker", Build({Bytes("\xa2\x01\x02", 3), Bytes("\x0f", 1), one}), false},
      {"integer key", Build({Bytes("\xd1\x01\x02", 3), Bytes("\x10\x04", 2), one}), false},
      {"thirty-two-byte integer", Build({Bytes("\xa1\x01", 2), Bytes("\x15", 1) + std::string(32, '\0')}), false},
      {"one-byte real", Build({Bytes("\xa1\x01", 2), Bytes("\x20\x01", 2)}), false},
      {"four-byte date", Build({Bytes("\xa1\x01", 2), Bytes("\x32\x3f\x80\x00\x00", 5)}), false},
      {"array inside itself", Build({Bytes("\xa1\x00", 2)}), false},
      {"reference beyond the table", Build({Bytes("\xa1\x07", 2)}), false},
      {"zero in ASCII text",
       Build({Bytes("\xa1\x01", 2), Bytes("\x53"
                                          "a\0b",
                                          4)}),
       false},
      {"zero in UTF-16 text", Build({Bytes("\xa1\x01", 2), Bytes("\x61\x00\x00", 3)}), false},
      {"length marker that is no integer", Build({Bytes("\xaf\x22\x01", 3), one}), false},
      {"data longer than the list", Build({Bytes("\x4f\x10\xff", 3)}), false},
  };
  // EXPECT rather than ASSERT, so that one wrong row does not hide the others; hence the null
  // check before the release.
  for (const auto& row : rows) {
    CFTypeRef list = Read(row.list);
    EXPECT_EQ(list != nullptr, row.readable) << row.name;
    if (list)
      CFRelease(list);
  }
  CFTypeRef wide = Read(rows[1].list);
  ASSERT_NE(wide, nullptr);
  // The upper eight bytes are zero and the lower eight all FF. Keeping only the lower half as a
  // signed number gives -1.
  EXPECT_EQ(IntOf(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(wide), 0)), -1);
  CFRelease(wide);
  CFTypeRef dict = Read(rows[3].list);
  ASSERT_NE(dict, nullptr);
  // Both pairs use object 1, "a", as their key, with the values 1 and 2. One entry must remain,
  // and it must be the first.
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(dict)), 1);
  EXPECT_EQ(IntOf(CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), CFSTR("a"))), 1);
  CFRelease(dict);
}

TEST(CFBinaryPlist, IdentifiersAndBrokenTextAreLeftOut) {
  // [UID 3, a lone UTF-16 surrogate, ASCII-marked bytes that are not UTF-8, 5]
  std::string list = Build({Bytes("\xa4\x01\x02\x03\x04", 5), Bytes("\x80\x03", 2), Bytes("\x61\xd8\x00", 3),
                            Bytes("\x52\xc3\x28", 3), Bytes("\x10\x05", 2)});
  CFTypeRef array = Read(list);
  ASSERT_NE(array, nullptr);
  // Left-out elements leave no gap: the integer is the fourth reference in the list and ends up at
  // index 0.
  ASSERT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(array)), 1);
  EXPECT_EQ(IntOf(CFArrayGetValueAtIndex(static_cast<CFArrayRef>(array), 0)), 5);
  CFRelease(array);
}

// Arrays each holding the next one twice, `levels` deep down to one integer (2^(levels+1) - 1 values once
// unfolded); the top array holds data of `padding` bytes besides, so that the list is as large as wanted.
std::string DoublingChain(int levels, size_t padding = 0) {
  // The top array refers to object 1 and to the data, which is the last object, at index levels +
  // 1. References are one byte, so levels + 1 must not exceed 255.
  std::vector<Bytes> objects{{'\xa2', '\x01', static_cast<char>(levels + 1)}};
  // Objects 1 to levels - 1 are the doubling arrays and object `levels` is the integer. For 3
  // levels object 1 unfolds to 1 + 2 + 4 = 7 values; with the top array and the data that makes 9,
  // in general 2^levels + 1.
  for (int i = 1; i < levels; ++i)
    objects.push_back({'\xa2', static_cast<char>(i + 1), static_cast<char>(i + 1)});
  objects.push_back(Bytes("\x10\x01", 2));
  // 4F marks data whose length follows as an integer, here always in the eight-byte form (13), so
  // any padding size can be stated.
  Bytes data("\x4f\x13", 2);
  for (int i = 7; i >= 0; --i)
    data += static_cast<char>(static_cast<uint64_t>(padding) >> (8 * i));
  objects.push_back(data + std::string(padding, 'p'));
  return Build(objects, 4);
}

TEST(CFBinaryPlist, SharedContainersThatUnfoldBeyondTheListAreRefused) {
  // Each array holds the next one twice: 40 levels stand for 2^40 values in a list of a few hundred bytes.
  const int levels = 40;
  std::vector<Bytes> objects;
  for (int i = 0; i < levels; ++i)
    objects.push_back({'\xa2', static_cast<char>(i + 1), static_cast<char>(i + 1)});
  objects.push_back(Bytes("\x10\x01", 2));
  // The list takes 8 + 40 * 3 + 2 + 41 * 2 + 32 = 244 bytes. Sharing alone is no reason to refuse,
  // as the row "container referenced twice" shows; what counts is how many values the list stands
  // for.
  const std::string list = Build(objects);
  EXPECT_EQ(Read(list), nullptr);
}

// However large the list, what it unfolds to stays within the fixed bound; and the parse every caller uses
// (which hands phone replies on as libplist's nodes) unfolds through the same reader.
TEST(CFBinaryPlist, UnfoldingIsBoundByAFixedCountWhateverTheListsSize) {
  // Ties the levels in the rows to the constant: if the bound is moved past either power of two,
  // the build stops here and the rows need new levels.
  static_assert((uint64_t(1) << 20) < kCFBinaryPlistMaxValues && (uint64_t(1) << 23) > kCFBinaryPlistMaxValues,
                "the rows lie on either side of the bound");
  // The padding keeps the list larger than its number of values in both rows: 2 MiB against 2^20 +
  // 1 values, and 12 MiB against 2^23 + 1. A limit by list size would let both through, so only
  // the fixed bound can refuse the second.
  const struct {
    const char* name;
    int levels;
    size_t padding;
    bool read;
  } rows[] = {
      {"fewer values than bytes, within the bound", 20, size_t(2) << 20, true},
      {"fewer values than bytes, beyond the bound", 23, size_t(12) << 20, false},
  };
  for (const auto& row : rows) {
    CFPropertyListRef list = Read(DoublingChain(row.levels, row.padding));
    EXPECT_EQ(list != nullptr, row.read) << row.name;
    if (list)
      CFRelease(list);
  }
  const std::string small = DoublingChain(3, 16);
  // The result is a libplist node tree, released as a whole with plist_free; the items fetched
  // from it are borrowed.
  plist_t node = CFPlistParse(small.data(), small.size());
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(plist_get_node_type(node), PLIST_ARRAY);
  // The top array's two children are the next array and the 16 bytes of padding, in that order.
  EXPECT_EQ(plist_array_get_size(node), 2u);
  EXPECT_EQ(plist_get_node_type(plist_array_get_item(node, 1)), PLIST_DATA);
  plist_free(node);
  // A value libplist's nodes cannot hold (a date far beyond its range) is left out, the rest kept.
  std::string far("\x33", 1);
  for (int i = 7; i >= 0; --i)
    far += static_cast<char>(0x426D1A94A2000000ull >> (8 * i));  // 1e12 s
  const std::string dated = Build({Bytes("\xa2\x01\x02", 3), far, Bytes("\x10\x05", 2)});
  node = CFPlistParse(dated.data(), dated.size());
  ASSERT_NE(node, nullptr);
  // The date came first in the list, so once it is dropped the integer moves up to index 0.
  ASSERT_EQ(plist_array_get_size(node), 1u);
  uint64_t five = 0;
  plist_get_uint_val(plist_array_get_item(node, 0), &five);
  EXPECT_EQ(five, 5u);
  plist_free(node);
  // 2^22 values in a hundred bytes: libplist alone would copy each one.
  const std::string chain = DoublingChain(22);
  EXPECT_EQ(CFPlistParse(chain.data(), chain.size()), nullptr);
}

// Data values are taken in place from the list's data object: they outlive it, and a change of the list's
// (mutable) data afterwards does not reach them.
TEST(CFBinaryPlist, DataTakenInPlaceOutlivesAndIgnoresChangesOfTheList) {
  const std::string blob = "\x01\x02\x03 photo bytes \xff";
  CFMutableArrayRef array =
      ArrayOf({CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(blob.data()), static_cast<CFIndex>(blob.size())),
               Str("r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80")});
  const std::string list = Write(array);
  CFRelease(array);
  // The list has to sit in a mutable data object here, so that its bytes can be changed after the
  // read.
  CFMutableDataRef source = CFDataCreateMutable(nullptr, 0);
  CFDataAppendBytes(source, reinterpret_cast<const uint8_t*>(list.data()), static_cast<CFIndex>(list.size()));
  auto read =
      static_cast<CFArrayRef>(CFPropertyListCreateFromXMLData(nullptr, source, kCFPropertyListImmutable, nullptr));
  ASSERT_NE(read, nullptr);
  const std::string more(4096, 'x');
  // Appending many times the list's size after the read would show in the checks below if the
  // values' bytes were moved or overwritten. The source itself must still hold the old bytes
  // followed by the new ones.
  CFDataAppendBytes(source, reinterpret_cast<const uint8_t*>(more.data()), static_cast<CFIndex>(more.size()));
  EXPECT_EQ(CFDataGetLength(source), static_cast<CFIndex>(list.size() + more.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(source)), list.size()), list);
  // Released before any value is looked at: from here on the values alone must keep their bytes
  // alive.
  CFRelease(source);

  auto data = static_cast<CFDataRef>(CFArrayGetValueAtIndex(read, 0));
  ASSERT_EQ(CFDataGetLength(data), static_cast<CFIndex>(blob.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), blob.size()), blob);
  // A data object made from its own copy of the bytes must compare equal to one that views part of
  // a list.
  CFDataRef same =
      CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(blob.data()), static_cast<CFIndex>(blob.size()));
  EXPECT_TRUE(CFEqual(data, same));
  CFRelease(same);
  // Six UTF-16 units for "résumé", one for the blank and two for the emoji.
  EXPECT_EQ(CFStringGetLength(static_cast<CFStringRef>(CFArrayGetValueAtIndex(read, 1))), 9);
  CFRelease(read);
}

// A data object on lent bytes copies nothing; a list read from it takes its data values from those bytes. Only
// kCFAllocatorNull is taken as the deallocator.
TEST(CFBinaryPlist, LentBytesAreReadWhereTheyAre) {
  const std::string blob = "\x01\x02 lent \xfe";
  CFMutableArrayRef array = ArrayOf(
      {CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(blob.data()), static_cast<CFIndex>(blob.size()))});
  const std::string list = Write(array);
  CFRelease(array);
  // These bytes belong to `list`, which must stay unchanged and alive until the last value read
  // from them is released.
  const auto* bytes = reinterpret_cast<const uint8_t*>(list.data());
  const auto length = static_cast<CFIndex>(list.size());
  // Refused calls return null, so there is nothing to release: first a deallocator other than
  // kCFAllocatorNull, then a negative length, then a null pointer with a length above zero.
  EXPECT_EQ(CFDataCreateWithBytesNoCopy(nullptr, bytes, length, kCFAllocatorDefault), nullptr);
  EXPECT_EQ(CFDataCreateWithBytesNoCopy(nullptr, bytes, -1, kCFAllocatorNull), nullptr);
  EXPECT_EQ(CFDataCreateWithBytesNoCopy(nullptr, nullptr, 1, kCFAllocatorNull), nullptr);
  CFDataRef lent = CFDataCreateWithBytesNoCopy(nullptr, bytes, length, kCFAllocatorNull);
  ASSERT_NE(lent, nullptr);
  // Comparing the pointers, not the contents, is what proves that nothing was copied.
  EXPECT_EQ(CFDataGetBytePtr(lent), bytes);
  EXPECT_EQ(CFDataGetLength(lent), length);
  auto read =
      static_cast<CFArrayRef>(CFPropertyListCreateFromXMLData(nullptr, lent, kCFPropertyListImmutable, nullptr));
  // Dropping the data object before the values are used checks that the read holds on to what it
  // needs by itself.
  CFRelease(lent);
  ASSERT_NE(read, nullptr);
  auto data = static_cast<CFDataRef>(CFArrayGetValueAtIndex(read, 0));
  ASSERT_EQ(CFDataGetLength(data), static_cast<CFIndex>(blob.size()));
  // The value's whole range must lie within the list's buffer. A copy would have the same contents
  // but sit elsewhere.
  EXPECT_GE(CFDataGetBytePtr(data), bytes);
  EXPECT_LE(CFDataGetBytePtr(data) + blob.size(), bytes + list.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), blob.size()), blob);
  CFRelease(read);
}

// Objects a read makes share one arena and view their text in the list's bytes: values kept after the list and
// the rest of the read are released keep their text, bytes and keys, and can be written again.
TEST(CFBinaryPlist, ValuesKeptBeyondTheReadKeepTheirTextBytesAndKeys) {
  // The explicit length is needed because the blob starts with a zero byte, at which a plain
  // literal would end.
  const std::string blob("\x00\x01 kept bytes \xfe", 15);
  CFMutableDictionaryRef wide =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  for (int i = 0; i < 40; ++i) {  // more keys than an ordered search takes: the dictionary is indexed
    CFStringRef key = Str(("key number " + std::to_string(i) + " of the wide dictionary").c_str());
    CFNumberRef value = Int(i);
    CFDictionarySetValue(wide, key, value);
    CFRelease(key);
    CFRelease(value);
  }
  // The array takes over `wide` and the nested array, so both may be compared with below only
  // until `array` is released.
  CFMutableArrayRef array =
      ArrayOf({Str("a text longer than any kept inside a string object"), wide,
               CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(blob.data()), static_cast<CFIndex>(blob.size())),
               ArrayOf({Str("caf\xC3\xA9 \xF0\x9F\x98\x80"), Str("short")})});
  const std::string list = Write(array);
  ASSERT_FALSE(list.empty());
  auto read = static_cast<CFArrayRef>(Read(list));
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(CFArrayGetCount(read), 4);
  // Each child gets a reference of its own before the array that held it goes, so that every kind
  // of value is tested without its container.
  CFTypeRef text = CFRetain(CFArrayGetValueAtIndex(read, 0));
  CFTypeRef dict = CFRetain(CFArrayGetValueAtIndex(read, 1));
  CFTypeRef data = CFRetain(CFArrayGetValueAtIndex(read, 2));
  CFTypeRef nested = CFRetain(CFArrayGetValueAtIndex(read, 3));
  CFRelease(read);

  char buffer[64];
  ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(text), buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "a text longer than any kept inside a string object");
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(dict)), 40);
  // A freshly made key, so the lookup can succeed only by comparing text, not by finding the same
  // pointer.
  CFStringRef key = Str("key number 33 of the wide dictionary");
  EXPECT_EQ(IntOf(CFDictionaryGetValue(static_cast<CFDictionaryRef>(dict), key)), 33);
  CFRelease(key);
  ASSERT_EQ(CFDataGetLength(static_cast<CFDataRef>(data)), static_cast<CFIndex>(blob.size()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(static_cast<CFDataRef>(data))), blob.size()),
            blob);
  EXPECT_TRUE(CFEqual(nested, CFArrayGetValueAtIndex(array, 3)));
  EXPECT_TRUE(CFEqual(dict, wide));
  CFRelease(array);
  // The written bytes are a temporary that is gone after this statement, so the comparison that
  // follows also shows that the new dictionary does not depend on them.
  auto again = static_cast<CFDictionaryRef>(Read(Write(dict)));
  EXPECT_TRUE(CFEqual(again, dict));
  CFRelease(again);
  for (CFTypeRef kept : {text, dict, data, nested})
    CFRelease(kept);
}

// The children of a read's containers live in its arena; containers changed after the read (by a caller that
// casts the immutable result) grow there, from two threads at once, and are given back with the rest.
TEST(CFBinaryPlist, ContainersOfAReadGrowAfterTheReadFromAnyThread) {
  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The dictionary goes in empty, so that every entry counted later was added after the read.
  CFMutableArrayRef array = ArrayOf({Int(1), dict});
  auto read = static_cast<CFArrayRef>(Read(Write(array)));
  CFRelease(array);
  ASSERT_NE(read, nullptr);
  auto grownArray = const_cast<CFMutableArrayRef>(read);
  auto grownDict = static_cast<CFMutableDictionaryRef>(const_cast<void*>(CFArrayGetValueAtIndex(read, 1)));
  // Keeps the dictionary alive past the release of the array that holds it.
  CFRetain(grownDict);
  constexpr int kMore = 300;
  // Each thread changes one container that the other never touches. What they have in common is
  // the storage the containers grow in, and that is what is under test.
  std::thread arrays([&] {
    for (int i = 0; i < kMore; ++i) {
      CFNumberRef n = Int(i);
      CFArrayAppendValue(grownArray, n);
      CFRelease(n);
    }
  });
  std::thread dicts([&] {
    for (int i = 0; i < kMore; ++i) {
      CFStringRef key = Str(("grown " + std::to_string(i)).c_str());
      CFNumberRef n = Int(i);
      CFDictionarySetValue(grownDict, key, n);
      CFRelease(key);
      CFRelease(n);
    }
  });
  // Both threads must have ended before anything is counted or looked up, as the containers are
  // read without any lock.
  arrays.join();
  dicts.join();
  // The two elements from the list plus 300 appended ones: index 301 holds the last number, 299,
  // and index 0 must still hold the 1 that was read.
  ASSERT_EQ(CFArrayGetCount(read), 2 + kMore);
  EXPECT_EQ(IntOf(CFArrayGetValueAtIndex(read, 0)), 1);
  EXPECT_EQ(IntOf(CFArrayGetValueAtIndex(read, 2 + kMore - 1)), kMore - 1);
  CFRelease(read);  // the dictionary, still held, keeps the arena
  // Checked after the array is gone: the 300 keys and values must outlast the other container's
  // release.
  ASSERT_EQ(CFDictionaryGetCount(grownDict), kMore);
  CFStringRef key = Str("grown 123");
  EXPECT_EQ(IntOf(CFDictionaryGetValue(grownDict, key)), 123);
  CFRelease(key);
  CFRelease(grownDict);
}
