// Property lists written by Python's plistlib: every kind read into CVariant, written back and
// checked by plistlib; invalid UTF-8, truncated and corrupt lists.
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace fs = boost::filesystem;

namespace {

// Found next to this source file through __FILE__, so the source tree must still be at its
// build-time path when the tests run.
const std::string kScript = fs::path(__FILE__).parent_path().string() + "/plist_fixtures.py";

// Runs the Python script and returns its exit code, or -1 if it did not exit normally, so callers
// need only compare with 0.
int RunScript(const std::string& mode, const std::string& arg, const char* value = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    // The argument list ends at the first null pointer, so with no value the script simply gets
    // two arguments.
    execlp("python3", "python3", kScript.c_str(), mode.c_str(), arg.c_str(), value, static_cast<char*>(nullptr));
    // Reached when python3 cannot be started; 127 then counts as a failed script.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The marker text keeps a value of the wrong kind from comparing equal to an empty buffer.
std::string Bytes(const CVariant& v) {
  if (v.m_vType != VariantType_Buffer)
    return "<no buffer>";
  return std::string(reinterpret_cast<const char*>(v.Get<boost::shared_array<unsigned char>>().get()),
                     static_cast<size_t>(v.m_nBufLen));
}

// The value at a path of dictionary keys and array indexes separated by '/', or null.
const CVariant* At(const CVariant& root, const std::string& path) {
  const CVariant* v = &root;
  size_t start = 0;
  // Takes one part per round. "array/2/1" looks up "array", then index 2, then index 1, and stops
  // because no slash is left. A missing key or index makes v null, which ends the loop.
  while (v && start <= path.size()) {
    size_t end = path.find('/', start);
    std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (auto* dict = v->GetP<std::map<std::string, CVariant>>()) {
      auto it = dict->find(part);
      v = it == dict->end() ? nullptr : &it->second;
    } else if (auto* array = v->GetP<std::vector<CVariant>>()) {
      // Indexes must be plain digits, since strtoul turns other text into 0.
      size_t i = std::strtoul(part.c_str(), nullptr, 10);
      v = i < array->size() ? &(*array)[i] : nullptr;
    } else {
      // Part of the path remains but this value has no children.
      v = nullptr;
    }
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  return v;
}

// Entry count of a dictionary or array; -1 for other kinds, which no real count can equal.
long long Size(const CVariant& v) {
  using Dict = std::map<std::string, CVariant>;
  if (auto* dict = v.GetP<Dict>())
    return static_cast<long long>(dict->size());
  auto* array = v.GetP<std::vector<CVariant>>();
  return array ? static_cast<long long>(array->size()) : -1;
}

// Containers are compared by size (expected holds an int), the rest by value.
void ExpectValue(const CVariant& got, int kind, const CVariant& expected, const std::string& where) {
  // Stops before a value of the wrong kind is read below. ASSERT leaves only this helper, so the
  // calling test carries on with its next check.
  ASSERT_EQ(got.m_vType, kind) << where;
  switch (kind) {
    case VariantType_String:
      EXPECT_EQ(got.Get(), expected.Get()) << where;
      break;
    case VariantType_Int64:
    case VariantType_UInt8:
      EXPECT_EQ(got.ToInt(), expected.ToInt()) << where;
      break;
    case VariantType_Double:
    case VariantType_Date:
      // Compared exactly, with no tolerance: a real or date must come back as the very same
      // double.
      EXPECT_EQ(got.Get<double>(), expected.Get<double>()) << where;
      break;
    case VariantType_Buffer:
      EXPECT_EQ(Bytes(got), Bytes(expected)) << where;
      break;
    case VariantType_Array:
    case VariantType_Dict:
      EXPECT_EQ(Size(got), expected.ToInt()) << where;
      break;
    // A row with a kind that has no case above fails instead of passing unchecked.
    default:
      ADD_FAILURE() << where << ": unexpected kind";
  }
}

CVariant Buffer(const std::string& bytes) {
  CVariant v;
  v.SetBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return v;
}

// Seconds from 2001-01-01 UTC; the constructor makes a real, so the kind is set afterwards.
CVariant Date(double at) {
  CVariant v(at);
  v.m_vType = VariantType_Date;
  return v;
}

// The script makes the fixtures once for the suite in a folder of its own, and the tests read them
// by name and write their own output beside them. The state is static because suite set-up has no
// test object.
class PlistFixtureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    CMobileExportFun::get_instance()->Init();
    // Each % becomes a random hex digit, so test runs at the same time get separate folders.
    dir_ = (fs::temp_directory_path() / fs::unique_path("plist-%%%%%%%%")).string();
    fs::create_directories(dir_);
    made_ = RunScript("make", dir_) == 0;
  }
  static void TearDownTestSuite() {
    // With an error code, remove_all reports a failed clean-up here instead of throwing.
    boost::system::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Suite set-up only records whether the script succeeded; checking it here makes each test fail
  // with the cause rather than with missing files.
  void SetUp() override { ASSERT_TRUE(made_) << "fixtures not made by " << kScript; }

  static CVariant Read(const std::string& name) {
    CVariant out;
    CCoreFoundation::ManagedPropertyListFromXMLData(dir_ + "/" + name, &out);
    return out;
  }

  static std::string dir_;
  static bool made_;
};

std::string PlistFixtureTest::dir_;
bool PlistFixtureTest::made_ = false;

}  // namespace

TEST_F(PlistFixtureTest, EveryKindReadsFromXmlAndBinaryAndWritesBackForPlistlib) {
  // Every byte value once, zero included, so data cut at a zero byte or altered as text would
  // show.
  std::string all;
  for (int i = 0; i < 256; ++i)
    all += static_cast<char>(i);
  struct Row {
    const char* path;
    int kind;
    CVariant expected;
  };
  // For arrays and dictionaries the expected value is the entry count. The first text is split
  // before "e" because a hex escape would take that letter as another digit. The smallest 64-bit
  // integer is written as a subtraction because its positive half does not fit in a long long.
  const Row rows[] = {
      {"text", VariantType_String,
       CVariant("Gr\xc3\xbc\xc3\x9f"
                "e \xf0\x9f\x93\xb1 <&>")},
      {"empty_text", VariantType_String, CVariant("")},
      {"int", VariantType_Int64, CVariant(42LL)},
      {"neg", VariantType_Int64, CVariant(-7LL)},
      {"above32", VariantType_Int64, CVariant(2147483648LL)},
      {"max64", VariantType_Int64, CVariant(9223372036854775807LL)},
      {"min64", VariantType_Int64, CVariant(-9223372036854775807LL - 1)},
      {"real", VariantType_Double, CVariant(0.1)},
      {"tiny", VariantType_Double, CVariant(-2.5e-300)},
      {"yes", VariantType_UInt8, CVariant(static_cast<unsigned char>(1))},
      {"no", VariantType_UInt8, CVariant(static_cast<unsigned char>(0))},
      {"data", VariantType_Buffer, Buffer(all)},
      {"empty_data", VariantType_Buffer, Buffer("")},
      {"date2001", VariantType_Date, Date(0)},
      {"date1970", VariantType_Date, Date(-978307200)},
      {"date2024", VariantType_Date, Date(730902896)},
      {"schl\xc3\xbcssel", VariantType_String, CVariant("key not ASCII")},
      {"empty_array", VariantType_Array, CVariant(0)},
      {"empty_dict", VariantType_Dict, CVariant(0)},
      {"array", VariantType_Array, CVariant(4)},
      {"array/0", VariantType_Int64, CVariant(1LL)},
      {"array/1", VariantType_String, CVariant("two")},
      {"array/2/0", VariantType_Double, CVariant(3.5)},
      {"array/2/1", VariantType_UInt8, CVariant(static_cast<unsigned char>(0))},
      {"array/3/k", VariantType_String, CVariant("v")},
      {"nested/level1/level2", VariantType_Array, CVariant(1)},
      {"nested/level1/level2/0/deep", VariantType_Buffer, Buffer(std::string("\0\1", 2))},
  };
  for (const char* name : {"kinds.xml", "kinds.bin"}) {
    CVariant read = Read(name);
    ASSERT_EQ(read.m_vType, VariantType_Dict) << name;
    // As many as the rows without a slash, so a top-level key that no row covers would be noticed.
    EXPECT_EQ(Size(read), 21) << name;
    for (const Row& row : rows) {
      const CVariant* got = At(read, row.path);
      std::string where = std::string(name) + ": " + row.path;
      ASSERT_NE(got, nullptr) << where;
      ExpectValue(*got, row.kind, row.expected, where);
    }
    // Each fixture is written in both formats, which covers all four pairs of source and target.
    for (bool xml : {true, false}) {
      std::string written = dir_ + "/written-" + name + (xml ? ".xml" : ".bin");
      CCoreFoundation::CreateXML(read, written, xml);
      // Python's plistlib judges the result, so an error shared by this reader and writer cannot
      // hide itself.
      EXPECT_EQ(RunScript("check", written), 0) << written;
    }
  }
}

TEST_F(PlistFixtureTest, InvalidUtf8StringsAndKeysAreLeftOut) {
  for (const char* name : {"badutf8.xml", "badutf8.bin"}) {
    CVariant read = Read(name);
    ASSERT_EQ(read.m_vType, VariantType_Dict) << name;
    const auto& dict = *read.GetP<std::map<std::string, CVariant>>();
    EXPECT_EQ(dict.size(), 2u) << name;  // "bad" and the bad key are gone
    ASSERT_EQ(dict.count("good"), 1u) << name;
    EXPECT_EQ(dict.at("good").Get(), "ok");
    const CVariant* list = At(read, "list");
    ASSERT_NE(list, nullptr) << name;
    ExpectValue(*list, VariantType_Array, CVariant(2), name);
    // The dropped string leaves no gap: "c" moves up to index 1 of the two that remain.
    ExpectValue(*At(read, "list/1"), VariantType_String, CVariant("c"), name);
  }
}

// Each file must be refused as a whole. The output starts as an Int32, so a partly read list or a
// cleared value would change its kind.
TEST_F(PlistFixtureTest, BrokenListsAreRefusedAndLeaveTheOutputAsItWas) {
  for (const char* name :
       {"truncated.xml", "truncated.bin", "no_trailer.bin", "top_out_of_range.bin", "table_out_of_range.bin",
        "zero_offset_size.bin", "zero_ref_size.bin", "huge_count.bin", "cycle.bin", "nul_in_string.bin",
        "mismatched.xml", "garbage.plist", "empty.plist", "missing.plist"}) {
    CVariant out(3);
    CCoreFoundation::ManagedPropertyListFromXMLData(dir_ + "/" + name, &out);
    EXPECT_EQ(out.m_vType, VariantType_Int32) << name;
  }
}

TEST_F(PlistFixtureTest, WideListsWriteBackForPlistlibWithEveryWidthLengthAndDate) {
  CVariant read = Read("wide.bin");
  ASSERT_EQ(read.m_vType, VariantType_Dict);
  // A date before 1970 with half a second: the sign and the fraction must both survive in the
  // binary form.
  ExpectValue(*At(read, "dates/0"), VariantType_Date, Date(-992490139.5), "1969");
  // -1 has to stay signed and not turn into a huge unsigned number.
  ExpectValue(*At(read, "widths/7"), VariantType_Int64, CVariant(-1LL), "-1");
  // A binary list keeps small counts in four bits of the marker byte; 200 does not fit and follows
  // as a separate integer.
  ExpectValue(*At(read, "many"), VariantType_Array, CVariant(200), "many");
  // Binary only: libplist's XML writer holds no date before 1933.
  const std::string written = dir_ + "/written-wide.bin";
  CCoreFoundation::CreateXML(read, written, false);
  // The extra argument reaches the script as a third one, which the other checks leave out.
  EXPECT_EQ(RunScript("check", written, "wide"), 0);
}
