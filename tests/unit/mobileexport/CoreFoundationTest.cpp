// Property-list conversion: kinds read from property lists, kinds written back, files and bytes.
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace {

// Shared helpers for the conversion tests. Most tests build a CVariant or parse text with Read,
// write it with CreatePlistBinaryData, take the result out with Bytes and read it again, so reader
// and writer check each other.
class CoreFoundationTest : public ::testing::Test {
 protected:
  // Runs once before the tests of the suite, because they call Core Foundation through the table
  // that Init fills.
  static void SetUpTestSuite() { CMobileExportFun::get_instance()->Init(); }

  // When nothing can be read, the result stays a default CVariant, so callers assert the kind
  // before they look inside.
  static CVariant Read(const std::string& text) {
    CVariant out;
    CCoreFoundation::ManagedPropertyListFromXMLData(reinterpret_cast<const unsigned char*>(text.data()),
                                                    static_cast<int>(text.size()), &out);
    return out;
  }
  // A shared_array does not know its length, so the size comes from m_nBufLen. Any other kind
  // gives an empty string.
  static std::string Bytes(const CVariant& buffer) {
    if (buffer.m_vType != VariantType_Buffer)
      return std::string();
    return std::string(reinterpret_cast<const char*>(buffer.Get<boost::shared_array<unsigned char>>().get()),
                       static_cast<size_t>(buffer.m_nBufLen));
  }
  // v must hold a dictionary, as the pointer is not checked, and it must outlive the returned
  // reference.
  static const std::map<std::string, CVariant>& Dict(const CVariant& v) {
    return *v.GetP<std::map<std::string, CVariant>>();
  }
};

// The ten entries correspond to the ten rows of the kinds test; add a key here and its size check
// and rows need the same change.
const char kSample[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
    "<key>Name</key><string>Phone</string>"
    "<key>Count</key><integer>7</integer>"
    "<key>Ratio</key><real>0.25</real>"
    "<key>On</key><true/>"
    "<key>Off</key><false/>"
    "<key>Zero</key><date>2001-01-01T00:00:00Z</date>"
    "<key>Epoch</key><date>1970-01-01T00:00:00Z</date>"
    "<key>Blob</key><data>AAEC</data>"
    "<key>Empty</key><array/>"
    "<key>List</key><array><string>a</string><string>b</string><string>c</string></array>"
    "</dict></plist>";

}  // namespace

// The sample is read from XML, written as binary and read again, and both results go through the
// same checks, so a kind lost in either format shows up.
TEST_F(CoreFoundationTest, PropertyListKindsReadFromXmlAndBinary) {
  CVariant xml = Read(kSample);
  CVariant binaryBytes;
  CCoreFoundation::CreatePlistBinaryData(xml, binaryBytes, false);
  // "bplist" is the signature at the start of a binary list; it proves that false chose the binary
  // form.
  ASSERT_EQ(Bytes(binaryBytes).compare(0, 6, "bplist"), 0);
  CVariant binary = Read(Bytes(binaryBytes));

  struct Row {
    const char* key;
    int kind;
  };
  // Kinds are raw numbers, so renumbering the VariantType values fails here. Both booleans share a
  // kind, as do both dates and both arrays, the empty one included.
  const Row rows[] = {{"Name", 1},  {"Count", 7},  {"Ratio", 10}, {"On", 2},     {"Off", 2},
                      {"Zero", 15}, {"Epoch", 15}, {"Blob", 14},  {"Empty", 12}, {"List", 12}};
  for (const CVariant* read : {&xml, &binary}) {
    ASSERT_EQ(read->m_vType, VariantType_Dict);
    const auto& dict = Dict(*read);
    EXPECT_EQ(dict.size(), 10u);
    for (const Row& row : rows) {
      ASSERT_EQ(dict.count(row.key), 1u) << row.key;
      EXPECT_EQ(dict.at(row.key).m_vType, row.kind) << row.key;
    }
    EXPECT_EQ(dict.at("Name").Get(), "Phone");
    EXPECT_EQ(dict.at("Count").ToInt(), 7);
    EXPECT_EQ(dict.at("Ratio").Get<double>(), 0.25);
    EXPECT_EQ(dict.at("On").ToInt(), 1);
    EXPECT_EQ(dict.at("Off").ToInt(), 0);
    EXPECT_EQ(dict.at("Zero").Get<double>(), 0.0);
    // Dates are seconds from 2001-01-01 UTC. 1970 lies 31 years with 8 leap days earlier: 11323
    // days of 86400 seconds, or 978307200.
    EXPECT_EQ(dict.at("Epoch").Get<double>(), -978307200.0);
    // The explicit length is needed because the literal starts with a zero byte and would
    // otherwise end there.
    EXPECT_EQ(Bytes(dict.at("Blob")), std::string("\0\1\2", 3));
    auto& list = *dict.at("List").GetP<std::vector<CVariant>>();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Get() + list[1].Get() + list[2].Get(), "abc");
  }
}

// The bytes are the caller's again once the read returns: nothing read refers to them.
TEST_F(CoreFoundationTest, ValuesReadFromBytesOutliveTheBytes) {
  CVariant sample = Read(kSample), written;
  CCoreFoundation::CreatePlistBinaryData(sample, written, false);
  // Taken by value, so the loop can overwrite its own copy of the bytes.
  for (std::string text : {Bytes(written), std::string(kSample)}) {
    CVariant read = Read(text);
    // Assigning the same length writes zeros over the bytes in place, so a value still pointing
    // into them would no longer match below.
    text.assign(text.size(), '\0');
    ASSERT_EQ(read.m_vType, VariantType_Dict);
    EXPECT_EQ(Bytes(Dict(read).at("Blob")), std::string("\0\1\2", 3));
    EXPECT_EQ(Dict(read).at("Name").Get(), "Phone");
  }
}

TEST_F(CoreFoundationTest, NumberTypesMapToKindsOrNothing) {
  CMobileExportFun* mf = CMobileExportFun::get_instance();
  int i32 = -5;
  float f32 = 1.5f;
  CFMutableArrayRef array = mf->CFArrayCreateMutable(nullptr, 0, mf->kCFTypeArrayCallBacks);
  // Each number is read through the pointer as the named type. The 16-bit one takes just two bytes
  // of i32, which is harmless because only its type matters here.
  CFTypeRef items[] = {
      mf->CFNumberCreate(nullptr, kCFNumberSInt32Type, &i32), mf->CFNumberCreate(nullptr, kCFNumberIntType, &i32),
      mf->CFNumberCreate(nullptr, kCFNumberFloat32Type, &f32), mf->CFNumberCreate(nullptr, kCFNumberSInt16Type, &i32)};
  for (CFTypeRef item : items) {
    mf->CFArrayAppendValue(array, item);
    // The array's callbacks retain what is appended, so the reference from CFNumberCreate is given
    // up and the array keeps the item alive.
    mf->CFRelease(item);
  }
  CVariant out;
  CCoreFoundation::ManagedTypeFromCFType(array, &out);
  // The array goes before the result is examined, so the converted values must stand on their own.
  mf->CFRelease(array);
  ASSERT_EQ(out.m_vType, VariantType_Array);
  auto& list = *out.GetP<std::vector<CVariant>>();
  ASSERT_EQ(list.size(), 2u);  // the 32-bit real and the 16-bit integer read as nothing
  EXPECT_EQ(list[0].m_vType, VariantType_Int32);
  EXPECT_EQ(list[0].Get<int>(), -5);
  EXPECT_EQ(list[1].m_vType, VariantType_Int32);
}

// Seven entries are written and six return. Integers are compared through ToInt because a property
// list does not record whether a number began as 16, 32 or 64 bits.
TEST_F(CoreFoundationTest, WrittenDictionaryReadsBackWithBooleansKept) {
  std::map<std::string, CVariant> dict;
  dict["text"] = CVariant("hello");
  dict["i32"] = CVariant(42);
  dict["i64"] = CVariant(5000000000LL);
  dict["flag"] = CVariant(true);
  dict["i16"] = CVariant(static_cast<short>(-3));
  dict["when"] = CVariant(12.5);
  // The double constructor makes a plain real; changing the kind afterwards turns the same number
  // into a date.
  dict["when"].m_vType = VariantType_Date;
  dict["bad"] = CVariant(std::string("\xff\xfe"));  // not UTF-8: left out
  CVariant value(dict);
  CVariant xml;
  CCoreFoundation::CreatePlistBinaryData(value, xml, true);
  std::string text = Bytes(xml);
  ASSERT_NE(text.find("<plist"), std::string::npos);
  EXPECT_NE(text.find("<true/>"), std::string::npos);

  CVariant back = Read(text);
  const auto& read = Dict(back);
  EXPECT_EQ(read.size(), 6u);
  EXPECT_EQ(read.count("bad"), 0u);
  EXPECT_EQ(read.at("text").Get(), "hello");
  EXPECT_EQ(read.at("i32").ToInt(), 42);
  // Five billion does not fit in 32 bits, so a narrowed value would fail here.
  EXPECT_EQ(read.at("i64").ToInt(), 5000000000LL);
  EXPECT_EQ(read.at("i16").ToInt(), -3);
  // A bool comes back as UInt8, the kind that stands for booleans when read, and the second trip
  // below shows that this kind is again written as a boolean.
  EXPECT_EQ(read.at("flag").m_vType, VariantType_UInt8);
  EXPECT_EQ(read.at("when").m_vType, VariantType_Date);
  EXPECT_EQ(read.at("when").Get<double>(), 12.0);  // XML dates carry whole seconds

  // Read, modify, write: the booleans stay booleans.
  CVariant modified = back;
  (*modified.GetP<std::map<std::string, CVariant>>())["text"] = CVariant("changed");
  CVariant again;
  CCoreFoundation::CreatePlistBinaryData(modified, again, false);
  CVariant reread = Read(Bytes(again));
  EXPECT_EQ(Dict(reread).at("flag").m_vType, VariantType_UInt8);
  EXPECT_EQ(Dict(reread).at("flag").ToInt(), 1);
  EXPECT_EQ(Dict(reread).at("text").Get(), "changed");
}

TEST_F(CoreFoundationTest, NothingToWriteOrReadLeavesTheOutputAsItWas) {
  CVariant empty;
  // Starting from an Int32 makes a stray write visible: a stored result would change the kind to a
  // buffer.
  CVariant out(7);
  CCoreFoundation::CreatePlistBinaryData(empty, out, true);
  EXPECT_EQ(out.m_vType, VariantType_Int32);
  // 0xC3 opens a two-byte UTF-8 sequence that never finishes. As the top value it leaves nothing
  // to write, whereas in a dictionary just its entry is dropped.
  CVariant badText(std::string("\xc3"));
  CCoreFoundation::CreatePlistBinaryData(badText, out, false);
  EXPECT_EQ(out.m_vType, VariantType_Int32);
  // 0x28 is no continuation byte, as those run from 0x80 to 0xBF, so no string is made.
  EXPECT_EQ(CCoreFoundation::StringToCFString("\xc3\x28"), nullptr);

  // Plain text, XML cut off inside a key, and a binary signature of 8 characters with 3 stray
  // bytes, 11 in all.
  for (const std::string& bad :
       {std::string("garbage"), std::string("<plist><dict><key>a"), std::string("bplist00\x01\x02\x03", 11)}) {
    CVariant kept(3);
    CCoreFoundation::ManagedPropertyListFromXMLData(reinterpret_cast<const unsigned char*>(bad.data()),
                                                    static_cast<int>(bad.size()), &kept);
    EXPECT_EQ(kept.m_vType, VariantType_Int32);
  }
  CVariant kept(3);
  // The overload that takes a path keeps the same rule when the file cannot be opened.
  CCoreFoundation::ManagedPropertyListFromXMLData(std::string("/nonexistent/file.plist"), &kept);
  EXPECT_EQ(kept.m_vType, VariantType_Int32);
}

// An entry whose key is 260 characters long is skipped while its neighbour survives. The test does
// not pin the exact limit.
TEST_F(CoreFoundationTest, LongKeysAreLeftOut) {
  std::string longKey(260, 'k');
  std::string text = std::string("<plist version=\"1.0\"><dict><key>") + longKey +
                     "</key><string>x</string><key>short</key><string>y</string></dict></plist>";
  CVariant read = Read(text);
  ASSERT_EQ(read.m_vType, VariantType_Dict);
  EXPECT_EQ(Dict(read).size(), 1u);
  EXPECT_EQ(Dict(read).count("short"), 1u);
}

TEST_F(CoreFoundationTest, FilesRoundTrip) {
  char path[] = "/tmp/cfconvXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is used for the unique name; the descriptor is closed because the converter works by
  // path, writing over the empty file.
  close(fd);
  std::map<std::string, CVariant> dict;
  dict["CFBundleVersion"] = CVariant("12.8");
  CVariant value(dict);
  CCoreFoundation::CreateXML(value, path, true);
  CVariant read;
  CCoreFoundation::ManagedPropertyListFromXMLData(std::string(path), &read);
  // Removed before the assertions, so a failing one leaves no file behind.
  unlink(path);
  ASSERT_EQ(read.m_vType, VariantType_Dict);
  EXPECT_EQ(Dict(read).at("CFBundleVersion").Get(), "12.8");
}

// A string the list holds more than once converts to one text its values share, as copies of a value share
// theirs; every value keeps its own string's text.
TEST_F(CoreFoundationTest, StringsHeldMoreThanOnceShareTheirText) {
  std::vector<CVariant> phones;
  // Odd phones are labelled "work" and even ones "mobile". Phones 0 and 3 also have "work" as
  // their note, so the same text occurs under two keys, while every number is different.
  for (int k = 0; k < 6; ++k) {
    std::map<std::string, CVariant> phone;
    phone["Label"] = CVariant(k % 2 ? "work" : "mobile");
    phone["Number"] = CVariant("+49 30 " + std::to_string(k));
    phone["Note"] = CVariant(k % 3 ? "a note longer than the room inside a string" : "work");
    phones.push_back(CVariant(phone));
  }
  CVariant value(phones);
  CVariant bytes;
  CCoreFoundation::CreatePlistBinaryData(value, bytes, false);
  CVariant read = Read(Bytes(bytes));
  ASSERT_EQ(read.m_vType, VariantType_Array);
  const auto& items = *read.GetP<std::vector<CVariant>>();
  ASSERT_EQ(items.size(), 6u);
  // Fetches the shared pointer instead of the text, so the checks below can compare addresses as
  // well as contents.
  auto text = [&](size_t i, const char* key) { return Dict(items[i]).at(key).Get<boost::shared_ptr<std::string>>(); };
  for (size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(*text(k, "Label"), k % 2 ? "work" : "mobile");
    EXPECT_EQ(*text(k, "Number"), "+49 30 " + std::to_string(k));
    EXPECT_EQ(*text(k, "Note"), k % 3 ? "a note longer than the room inside a string" : "work");
  }
  // Equal text must be one object: within a key (phones 1 and 3), across keys (label of 1, note of
  // 0), and for the long note (1 and 5). The last check makes sure that different texts are not
  // merged.
  EXPECT_EQ(text(1, "Label").get(), text(3, "Label").get());
  EXPECT_EQ(text(1, "Label").get(), text(0, "Note").get());
  EXPECT_EQ(text(1, "Note").get(), text(5, "Note").get());
  EXPECT_NE(text(0, "Label").get(), text(1, "Label").get());
}
