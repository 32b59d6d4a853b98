// Property lists: XML and binary round trips, integers as 64-bit numbers, malformed input.
#include "CoreFoundation/CFPlistBridge.h"
#include "CoreFoundation/CoreFoundation.h"
#include "PlistTestIo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Feeds XML and binary property lists through the parser and the writer and checks the objects
// that come out. Parse gives an owned object or null; Write gives the bytes, or an empty string
// when nothing was written. The round trip starts from kSample, which is read, written in both
// formats and read again, with ExpectSample judging the result. Bytes serves the malformed cases,
// which call the parser directly because Parse drops the error text. Values fetched out of a
// container are borrowed from it, so the tests release the root and not its parts.
CFDataRef Bytes(const std::string& s) {
  return CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(s.data()), static_cast<CFIndex>(s.size()));
}

CFPropertyListRef Parse(const std::string& s) { return ReadList(s); }

std::string Write(CFPropertyListRef list, CFPropertyListFormat format) { return WriteList(list, format); }

// ExpectSample relies on these keys, values and the count of ten, so the two must change together.
// Big needs more than 32 bits (unsigned ones end at 4294967295), and Epoch lies before 2001, which
// makes its absolute time negative.
const char* kSample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict>"
    "<key>Name</key><string>Phone \xC3\xA9</string>"
    "<key>Count</key><integer>-42</integer>"
    "<key>Big</key><integer>5000000000</integer>"
    "<key>Ratio</key><real>0.5</real>"
    "<key>On</key><true/>"
    "<key>Off</key><false/>"
    "<key>When</key><date>2001-01-01T00:00:10Z</date>"
    "<key>Epoch</key><date>1970-01-01T00:00:00Z</date>"
    "<key>Blob</key><data>AAEC/w==</data>"
    "<key>List</key><array><string>a</string><dict><key>x</key><integer>1</integer></dict></array>"
    "</dict></plist>";

// Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper, and the
// calling test carries on.
void ExpectSample(CFPropertyListRef list) {
  // The casts below are unchecked, so the type is settled first. CFGetTypeID gives 0 for null,
  // which lets a failed parse be caught here before it is used as a dictionary.
  ASSERT_EQ(CFGetTypeID(list), CFDictionaryGetTypeID());
  auto dict = static_cast<CFDictionaryRef>(list);
  EXPECT_EQ(CFDictionaryGetCount(dict), 10);
  char text[64];
  ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFDictionaryGetValue(dict, CFSTR("Name"))), text, sizeof text,
                                 kCFStringEncodingUTF8));
  EXPECT_STREQ(text, "Phone \xC3\xA9");

  auto count = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("Count")));
  // The type is 64-bit even for a value as small as -42, since the reader does not pick a narrower
  // one.
  EXPECT_EQ(CFNumberGetType(count), kCFNumberSInt64Type);
  long long v = 0;
  EXPECT_TRUE(CFNumberGetValue(count, kCFNumberSInt64Type, &v));
  EXPECT_EQ(v, -42);
  EXPECT_TRUE(
      CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("Big"))), kCFNumberSInt64Type, &v));
  EXPECT_EQ(v, 5000000000LL);

  auto ratio = static_cast<CFNumberRef>(CFDictionaryGetValue(dict, CFSTR("Ratio")));
  EXPECT_EQ(CFNumberGetType(ratio), kCFNumberFloat64Type);
  // Booleans come back as the shared constants, so comparing pointers is enough.
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("On")), kCFBooleanTrue);
  EXPECT_EQ(CFDictionaryGetValue(dict, CFSTR("Off")), kCFBooleanFalse);
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(dict, CFSTR("When")))), 10.0);
  // Absolute time counts seconds from the start of 2001. The 31 years back to 1970 hold 8 leap
  // days: 31 * 365 + 8 = 11323 days, and 11323 * 86400 = 978307200.
  EXPECT_EQ(CFDateGetAbsoluteTime(static_cast<CFDateRef>(CFDictionaryGetValue(dict, CFSTR("Epoch")))), -978307200.0);
  auto blob = static_cast<CFDataRef>(CFDictionaryGetValue(dict, CFSTR("Blob")));
  ASSERT_EQ(CFDataGetLength(blob), 4);
  // The data starts with a zero byte, so it is compared by length and not as a C string.
  EXPECT_EQ(memcmp(CFDataGetBytePtr(blob), "\x00\x01\x02\xff", 4), 0);

  auto listValue = static_cast<CFArrayRef>(CFDictionaryGetValue(dict, CFSTR("List")));
  ASSERT_EQ(CFArrayGetCount(listValue), 2);
  auto inner = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(listValue, 1));
  ASSERT_EQ(CFGetTypeID(inner), CFDictionaryGetTypeID());
  EXPECT_NE(CFDictionaryGetValue(inner, CFSTR("x")), nullptr);
}

}  // namespace

TEST(CFPropertyList, XmlReadsEveryKind) {
  CFPropertyListRef list = Parse(kSample);
  ExpectSample(list);
  CFRelease(list);
}

TEST(CFPropertyList, BinaryAndXmlRoundTripsKeepEverything) {
  CFPropertyListRef list = Parse(kSample);
  for (CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
    std::string bytes = Write(list, format);
    // An empty string means that the write failed, and parsing it would only give null further
    // down.
    ASSERT_FALSE(bytes.empty());
    // Compares two booleans: binary output must begin with the signature, and XML output must not.
    EXPECT_EQ(bytes.compare(0, 6, "bplist") == 0, format == kCFPropertyListBinaryFormat_v1_0);
    CFPropertyListRef again = Parse(bytes);
    ExpectSample(again);
    // ExpectSample checks just the type of Ratio and the presence of x in the inner dictionary;
    // this comparison covers their values as well.
    EXPECT_TRUE(CFEqual(list, again));
    CFRelease(again);
  }
  CFRelease(list);
}

TEST(CFPropertyList, FractionalDatesSurviveBinary) {
  CFDateRef date = CFDateCreate(nullptr, 123456.25);
  CFPropertyListRef back = Parse(Write(date, kCFPropertyListBinaryFormat_v1_0));
  ASSERT_EQ(CFGetTypeID(back), CFDateGetTypeID());
  // The date is itself the root of the list. The tolerance of a microsecond leaves room for
  // rounding on the way through the bytes, while a lost fraction would be off by 0.25.
  EXPECT_NEAR(CFDateGetAbsoluteTime(static_cast<CFDateRef>(back)), 123456.25, 1e-6);
  CFRelease(back);
  CFRelease(date);
}

TEST(CFPropertyList, MalformedInputGivesNull) {
  // Cases with zero bytes inside pass their length (45 and 46), because a plain literal would end
  // at the first zero. Their literals are split so that a hex escape cannot swallow the letters
  // after it.
  const std::string cases[] = {
      "",
      "not a plist at all",
      "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
      "<plist version=\"1.0\"><integer>12</plist>",
      std::string("bplist00\xd1\x01\x02", 11),
      std::string("bplist00") + std::string(40, '\xff'),
      // a string holding a zero, which the parser underneath cannot carry
      std::string("bplist00\x53"
                  "a\0b"
                  "\x08"
                  "\0\0\0\0\0\0\x01\x01"
                  "\0\0\0\0\0\0\0\x01"
                  "\0\0\0\0\0\0\0\0"
                  "\0\0\0\0\0\0\0\x0c",
                  45),
      std::string("bplist00\x62"
                  "\0a\0\0"
                  "\x08"
                  "\0\0\0\0\0\0\x01\x01"
                  "\0\0\0\0\0\0\0\x01"
                  "\0\0\0\0\0\0\0\0"
                  "\0\0\0\0\0\0\0\x0d",
                  46),
  };
  for (const std::string& bytes : cases) {
    CFDataRef data = Bytes(bytes);
    CFStringRef error = nullptr;
    CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, &error);
    EXPECT_EQ(list, nullptr) << bytes;
    // A null result must come with an error text, even for empty input, and the caller owns that
    // text.
    EXPECT_NE(error, nullptr);
    CFRelease(error);
    CFRelease(data);
  }
}

TEST(CFPropertyList, WritingNeedsAnOpenStreamAndAPropertyList) {
  // Created but not yet opened, so the first write must be refused although a boolean is a valid
  // list.
  CFWriteStreamRef stream = CFWriteStreamCreateWithAllocatedBuffers(nullptr, nullptr);
  EXPECT_EQ(CFPropertyListWriteToStream(kCFBooleanTrue, stream, kCFPropertyListXMLFormat_v1_0, nullptr), 0);
  CFWriteStreamOpen(stream);
  // Null callbacks make a dictionary that neither retains nor inspects its entries, so it accepts
  // a key the writer has to reject.
  CFMutableDictionaryRef dict = CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr);
  CFDictionaryAddValue(dict, kCFBooleanTrue, kCFBooleanTrue);  // key that is not a string
  CFStringRef error = nullptr;
  EXPECT_EQ(CFPropertyListWriteToStream(dict, stream, kCFPropertyListBinaryFormat_v1_0, &error), 0);
  EXPECT_NE(error, nullptr);
  CFRelease(error);
  // A stream is a CoreFoundation object but no kind of property list.
  EXPECT_EQ(CFPropertyListWriteToStream(stream, stream, kCFPropertyListBinaryFormat_v1_0, nullptr), 0);
  // The refused writes must leave no partial output behind, so the count of bytes written is still
  // zero.
  auto data = static_cast<CFDataRef>(CFWriteStreamCopyProperty(stream, kCFStreamPropertyDataWritten));
  EXPECT_EQ(CFDataGetLength(data), 0);
  CFRelease(data);
  CFRelease(dict);
  CFRelease(stream);
}

TEST(CFPropertyList, DeepNestingIsRefused) {
  std::string deep = "<plist version=\"1.0\">";
  for (int i = 0; i < 400; ++i)
    deep += "<array>";
  for (int i = 0; i < 400; ++i)
    deep += "</array>";
  deep += "</plist>";
  CFPropertyListRef list = Parse(deep);
  if (list) {  // the parser may accept it; what is converted stops at the depth bound
    // This pointer only borrows on its way down; releasing the root frees the whole chain.
    CFTypeRef at = list;
    int depth = 0;
    while (CFGetTypeID(at) == CFArrayGetTypeID() && CFArrayGetCount(static_cast<CFArrayRef>(at)) == 1) {
      at = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(at), 0);
      ++depth;
    }
    EXPECT_LT(depth, 400);
    CFRelease(list);
  }
}

// Nesting is counted before libplist parses (it recurses per level and dies far below 200,000 levels): the
// bound's depth passes, one more is refused, and comments or sections can neither hide nor fake a level.
TEST(CFPropertyList, XmlNestedBeyondTheBoundIsRefusedBeforeParsing) {
  // With closed set to false the closing tags are left out and the text ends inside the innermost
  // array.
  auto arrays = [](int levels, const std::string& inner, bool closed = true) {
    std::string text;
    for (int i = 0; i < levels; ++i)
      text += "<array>";
    text += inner;
    for (int i = 0; closed && i < levels; ++i)
      text += "</array>";
    return text;
  };
  auto list = [](const std::string& body) {
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + body + "</plist>";
  };
  const std::string one = "<integer>1</integer>";
  // Counting the outermost array as depth 0, kCFPlistMaxDepth + 1 arrays put the innermost exactly
  // at the bound. The rows with 300 levels assume a bound of at most 299: the section row really
  // nests 1 + 300 = 301 arrays, and must be refused for that.
  const struct {
    const char* name;
    std::string text;
    bool read;
  } rows[] = {
      {"containers to the bound", list(arrays(kCFPlistMaxDepth + 1, one)), true},
      {"one container more", list(arrays(kCFPlistMaxDepth + 2, one)), false},
      {"200,000 levels", list(arrays(200000, one)), false},
      {"200,000 levels never closed", list(arrays(200000, one, false)), false},
      {"levels in a comment", list(arrays(2, "<!--" + arrays(300, "", false) + "-->" + one)), true},
      {"closes in a section", list(arrays(1, "<string><![CDATA[</array></plist>]]></string>" + arrays(300, one))),
       false},
      {"a close that matches no open", list("<array></dict></array>"), false},
  };
  for (const auto& row : rows) {
    CFPropertyListRef list = Parse(row.text);
    // The row's name is printed and not its text, which runs to megabytes for 200,000 levels.
    EXPECT_EQ(list != nullptr, row.read) << row.name;
    if (list)
      CFRelease(list);
  }
}

TEST(CFPropertyList, TextThatIsNotUtf8IsLeftOut) {
  // One entry has a bad value and another a bad key; each is dropped whole while the rest of the
  // list is still read. This differs from a string holding a zero, which refuses the entire list.
  CFPropertyListRef list = Parse(
      "<plist version=\"1.0\"><dict><key>ok</key><string>fine</string>"
      "<key>bad</key><string>\xff\xfe</string><key>\xc3</key><string>x</string></dict></plist>");
  ASSERT_EQ(CFGetTypeID(list), CFDictionaryGetTypeID());
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(list)), 1);
  EXPECT_NE(CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), CFSTR("ok")), nullptr);
  CFRelease(list);
}
