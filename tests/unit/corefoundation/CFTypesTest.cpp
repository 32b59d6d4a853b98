// CoreFoundation objects: values, type ids, reference counts and containers.
#include "CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Checks the basic value objects and containers against exact contents, type ids and retain
// counts. Str makes an owned string from UTF-8, or null, and Text copies a string back out so that
// it can be compared. Retain counts are followed step by step through arrays and dictionaries, so
// the order of adds and releases in those tests matters. Constants take part as well: they may be
// released freely and must still work afterwards. Text has room for 511 bytes and a terminator.
std::string Text(CFTypeRef s) {
  char buffer[512];
  EXPECT_TRUE(CFStringGetCString(static_cast<CFStringRef>(s), buffer, sizeof buffer, kCFStringEncodingUTF8));
  return buffer;
}

// The caller owns the result; bytes that are not valid UTF-8 give null.
CFStringRef Str(const char* text) { return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8); }

}  // namespace

TEST(CFTypes, StringsCountUtf16UnitsAndRejectInvalidUtf8) {
  CFStringRef s = Str("h\xC3\xA9\xF0\x9F\x98\x80");  // h, e-acute, one astral character
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(CFGetTypeID(s), CFStringGetTypeID());
  // The letters take one UTF-16 unit each and the astral character takes a surrogate pair: 1 + 1 +
  // 2 = 4.
  EXPECT_EQ(CFStringGetLength(s), 4);
  // In UTF-8 the string takes 1 + 2 + 4 = 7 bytes, so a buffer of 7 has no room for the terminator
  // and the call must fail.
  char small[7];
  EXPECT_FALSE(CFStringGetCString(s, small, sizeof small, kCFStringEncodingUTF8));
  EXPECT_EQ(Text(s), "h\xC3\xA9\xF0\x9F\x98\x80");
  CFRelease(s);

  // In turn: a lead byte with nothing after it, an overlong form, an encoded surrogate, and a byte
  // that UTF-8 never uses. Both ways of creating a string must refuse them.
  for (const char* bad : {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "ok\xFF"}) {
    EXPECT_EQ(Str(bad), nullptr) << bad;
    CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bad), strlen(bad));
    EXPECT_EQ(CFStringCreateFromExternalRepresentation(nullptr, d, kCFStringEncodingUTF8), nullptr);
    CFRelease(d);
  }
  CFDataRef d = CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>("abc"), 3);
  CFStringRef fromData = CFStringCreateFromExternalRepresentation(nullptr, d, kCFStringEncodingUTF8);
  EXPECT_EQ(Text(fromData), "abc");
  CFRelease(fromData);
  CFRelease(d);
}

TEST(CFTypes, AsciiStringsRefuseBytesAboveSeventyF) {
  CFStringRef plain = CFStringCreateWithCString(nullptr, "Pixel 7 ~", kCFStringEncodingASCII);
  EXPECT_EQ(Text(plain), "Pixel 7 ~");
  CFRelease(plain);
  // The first one is valid UTF-8, so it is the encoding argument that makes it fail.
  for (const char* bad : {"T\xC3\xA9l\xC3\xA9phone", "\x80", "ok\xFF"})
    EXPECT_EQ(CFStringCreateWithCString(nullptr, bad, kCFStringEncodingASCII), nullptr) << bad;
}

TEST(CFTypes, ConstantStringsAreSharedAndImmortal) {
  CFStringRef a = CFSTR("Key");
  EXPECT_EQ(a, CFSTR("Key"));
  // These releases have no matching retain. An ordinary object would be gone after the first one.
  CFRelease(a);
  CFRelease(a);
  EXPECT_EQ(Text(a), "Key");
  EXPECT_TRUE(CFEqual(a, CFSTR("Key")));
}

TEST(CFTypes, NumbersKeepTheirTypeAndReportLossyReads) {
  int32_t i32 = -7;
  CFNumberRef n = CFNumberCreate(nullptr, kCFNumberSInt32Type, &i32);
  EXPECT_EQ(CFNumberGetType(n), kCFNumberSInt32Type);
  long long out64 = 0;
  // Reading into a wider type loses nothing and succeeds, with the sign kept.
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberSInt64Type, &out64));
  EXPECT_EQ(out64, -7);
  CFRelease(n);

  long long big = 5000000000LL;
  n = CFNumberCreate(nullptr, kCFNumberSInt64Type, &big);
  int out32 = 0;
  // 5000000000 is above 2147483647, so the read reports failure.
  EXPECT_FALSE(CFNumberGetValue(n, kCFNumberSInt32Type, &out32));
  CFRelease(n);

  double real = 2.5;
  n = CFNumberCreate(nullptr, kCFNumberFloat64Type, &real);
  // The fraction of 2.5 has no place in an integer, which counts as a lossy read too.
  EXPECT_FALSE(CFNumberGetValue(n, kCFNumberIntType, &out32));
  double outReal = 0;
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat64Type, &outReal));
  EXPECT_EQ(outReal, 2.5);
  CFRelease(n);

  float f = 1.25f;
  n = CFNumberCreate(nullptr, kCFNumberFloat32Type, &f);
  EXPECT_EQ(CFNumberGetType(n), kCFNumberFloat32Type);
  float outF = 0;
  EXPECT_TRUE(CFNumberGetValue(n, kCFNumberFloat32Type, &outF));
  // 1.25 is exact in binary, so equality is a fair test here.
  EXPECT_EQ(outF, 1.25f);
  CFRelease(n);
  // A type number that is not known gives null instead of a number.
  EXPECT_EQ(CFNumberCreate(nullptr, 99, &i32), nullptr);
}

TEST(CFTypes, BooleansDatesAndData) {
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));
  EXPECT_FALSE(CFBooleanGetValue(kCFBooleanFalse));
  EXPECT_EQ(CFGetTypeID(kCFBooleanTrue), CFBooleanGetTypeID());
  CFRelease(kCFBooleanTrue);  // constants survive releases
  EXPECT_TRUE(CFBooleanGetValue(kCFBooleanTrue));

  CFDateRef date = CFDateCreate(nullptr, -978307200.0);
  EXPECT_EQ(CFGetTypeID(date), CFDateGetTypeID());
  EXPECT_EQ(CFDateGetAbsoluteTime(date), -978307200.0);
  CFRelease(date);

  // The 4 is a capacity and not a length: the object starts empty, with a null byte pointer, and
  // the appends below fill it exactly.
  CFMutableDataRef data = CFDataCreateMutable(nullptr, 4);
  EXPECT_EQ(CFDataGetBytePtr(data), nullptr);
  CFDataAppendBytes(data, reinterpret_cast<const uint8_t*>("ab"), 2);
  // The length is passed along, so the zero byte is stored like the others.
  CFDataAppendBytes(data, reinterpret_cast<const uint8_t*>("\0c"), 2);
  ASSERT_EQ(CFDataGetLength(data), 4);
  EXPECT_EQ(memcmp(CFDataGetBytePtr(data), "ab\0c", 4), 0);
  CFRelease(data);
}

TEST(CFTypes, ContainersRetainWhatTheyHoldAndReleaseItOnce) {
  CFStringRef value = Str("v");
  CFMutableArrayRef array = CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks);
  CFArrayAppendValue(array, value);
  CFArrayAppendValue(array, nullptr);  // ignored by a retaining array
  EXPECT_EQ(CFArrayGetCount(array), 1);
  // One reference belongs to the test and one to the array.
  EXPECT_EQ(CFGetRetainCount(value), 2);
  // The array has one element, and an index past the end gives null.
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 5), nullptr);

  CFMutableDictionaryRef dict =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef key = Str("k");
  CFDictionaryAddValue(dict, key, value);
  CFDictionaryAddValue(dict, CFSTR("k"), array);  // present: first value stays
  // The key is found through a different string object, so keys are compared by content and not by
  // address.
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("k")), value);
  // Set replaces where Add does not. The dictionary lets go of the string, whose count falls from
  // 3 to 2, and retains the array.
  CFDictionarySetValue(dict, CFSTR("k"), array);
  EXPECT_EQ(CFDictionaryGetValue(dict, key), array);
  EXPECT_EQ(CFDictionaryGetCount(dict), 1);
  EXPECT_EQ(CFGetRetainCount(array), 2);
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("missing")), nullptr);

  CFRelease(array);
  CFRelease(key);
  // The references left are the test's own and the array's, which the dictionary now keeps alive.
  EXPECT_EQ(CFGetRetainCount(value), 2);
  CFRelease(dict);  // releases the array, which releases the value
  EXPECT_EQ(CFGetRetainCount(value), 1);
  CFRelease(value);
}

TEST(CFTypes, DictionaryAppliesEntriesInOrderOfAddition) {
  const void* keys[] = {CFSTR("b"), CFSTR("a"), CFSTR("c")};
  const void* values[] = {kCFBooleanTrue, kCFBooleanFalse, kCFBooleanTrue};
  CFDictionaryRef dict =
      CFDictionaryCreate(nullptr, keys, values, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  std::string order;
  // The lambda captures nothing, so it converts to a plain function pointer; the string it appends
  // to travels through the context argument.
  CFDictionaryApplyFunction(
      dict, [](const void* k, const void*, void* ctx) { *static_cast<std::string*>(ctx) += Text(k); }, &order);
  // Keys went in as b, a, c, so sorted output would read abc and fail.
  EXPECT_EQ(order, "bac");
  EXPECT_EQ(CFGetTypeID(dict), CFDictionaryGetTypeID());
  EXPECT_EQ(CFGetTypeID(nullptr), 0u);
  CFRelease(dict);
  // Releasing null does nothing.
  CFRelease(nullptr);
}
