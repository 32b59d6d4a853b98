// The compact text form: reals, integers, escapes, key order, and the permissive parse.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "JsonText.h"

namespace {

struct RealCase {
  double value;
  const char* text;
};

// The rows follow one pattern: sixteen significant digits, then the run of zeros at the end is cut
// to a single zero. 12.5 is 12.50000000000000 at full length and becomes 12.50, while 75 becomes
// 75.0. With an exponent the zeros are not at the end of the text, so they all stay. JSON has no
// form for NaN or the infinities, and the rows expect 0.0 for them.
const RealCase kReals[] = {
    {0, "0.0"},
    {-0.0, "-0.0"},
    {3, "3.0"},
    {4096, "4096.0"},
    {100, "100.0"},
    {1048576, "1048576.0"},
    {12.5, "12.50"},
    {0.1, "0.10"},
    {-7, "-7.0"},
    {30.5, "30.50"},
    {4.2, "4.20"},
    {75, "75.0"},
    {1.0 / 3, "0.3333333333333333"},
    {1e20, "1.000000000000000e+20"},
    {2.5e-10, "2.500000000000000e-10"},
    {1.5e-7, "1.500000000000000e-07"},
    {123456789012345678.0, "1.234567890123457e+17"},
    {std::nan(""), "0.0"},
    {std::numeric_limits<double>::infinity(), "0.0"},
    {-std::numeric_limits<double>::infinity(), "0.0"},
};

// Comparing texts rather than numbers is what tells -0.0 from 0.0, which are equal as doubles. The
// function appends, so each row needs its own empty string.
TEST(JsonReal, WrittenAsShortenedPercentHashG) {
  for (const RealCase& c : kReals) {
    std::string out;
    zu::AppendJsonReal(c.value, out);
    EXPECT_EQ(out, c.text) << "value " << c.value;
  }
}

struct ValueCase {
  const char* name;
  Json::Value value;
  const char* text;
};

// Capitals sort before small letters by byte value, so a sort that ignores case would put "a"
// beside "A" and fail. "ID" and "ImportPath" share their first byte and are decided by the second,
// 'D' before 'm'.
Json::Value Unsorted() {
  Json::Value v(Json::objectValue);
  v["b"] = 1;
  v["Size"] = 2.0;
  v["Path"] = "p";
  v["ID"] = "i";
  v["ImportPath"] = "x";
  v["a"] = Json::Value(Json::arrayValue);
  v["A"] = Json::Value(Json::objectValue);
  return v;
}

// Indexing a null value turns it into an array or object, so no type is given first. Setting index
// 4 makes the size 5, and the gap at 3 is written as null.
Json::Value Nested() {
  Json::Value v;
  v[0]["k"][0] = true;
  v[1] = Json::Value();
  v[2] = false;
  v[4] = 1;  // index 3 never set
  return v;
}

const ValueCase kValues[] = {
    {"empty object", Json::Value(Json::objectValue), "{}"},
    {"empty array", Json::Value(Json::arrayValue), "[]"},
    {"null", Json::Value(), "null"},
    {"keys in byte order", Unsorted(), R"({"A":{},"ID":"i","ImportPath":"x","Path":"p","Size":2.0,"a":[],"b":1})"},
    {"nesting", Nested(), R"([{"k":[true]},null,false,null,1])"},
    {"negative int", Json::Value(-42), "-42"},
    {"smallest int64", Json::Value(Json::Int64(std::numeric_limits<Json::Int64>::min())), "-9223372036854775808"},
    {"largest uint64", Json::Value(Json::UInt64(std::numeric_limits<Json::UInt64>::max())), "18446744073709551615"},
    {"escapes", Json::Value("q\" b\\ \b\f\n\r\t /"), R"("q\" b\\ \b\f\n\r\t /")"},
    {"control bytes", Json::Value(std::string("\x01\x1f\x7f", 3)), "\"\\u0001\\u001F\x7f\""},
    {"utf-8 unchanged", Json::Value("\xc3\xa9\xe2\x82\xac"), "\"\xc3\xa9\xe2\x82\xac\""},
    {"text ends at zero byte", Json::Value(std::string("ab\0cd", 5)), "\"ab\""},
};

TEST(JsonText, CompactSortedAndEscaped) {
  for (const ValueCase& c : kValues)
    EXPECT_EQ(zu::toSimpleString(c.value), c.text) << c.name;
}

// Equality of Json::Value also compares types, so the real 2.0 has to be written with its
// fraction: as "2" it would come back an integer and differ.
TEST(JsonText, SerialisedTextParsesBackToTheSameValue) {
  Json::Value v = Unsorted();
  v["s"] = "line\nbreak \x02 \"q\"";
  v["r"] = 0.1;
  Json::Value back;
  ASSERT_TRUE(zu::ParseJson(zu::toSimpleString(v), back));
  EXPECT_EQ(back, v);
}

TEST(JsonParse, PermissiveDefaultReader) {
  struct {
    const char* text;
    bool parses;
  } const cases[] = {
      {"", false},
      {"{", false},
      {"[1,]", false},
      {"nonsense", false},
      {"[]", true},
      {"{}", true},
      {"7", true},
      {"\"x\"", true},
      {"// note\n[1] /* after */", true},
      {"[1] trailing words", true},
      {"{\"a\":1} {", true},
  };
  for (const auto& c : cases) {
    Json::Value root;
    EXPECT_EQ(zu::ParseJson(c.text, root), c.parses) << c.text;
  }
}

// Each bracket is one level, so nested(2) is "[[]]". The last two checks pin the limit itself:
// that many levels still parse and one more does not.
TEST(JsonParse, DeepNestingFailsInsteadOfThrowing) {
  const std::string deep(100000, '[');
  Json::Value root;
  EXPECT_FALSE(zu::ParseJson(deep + std::string(100000, ']'), root));
  EXPECT_TRUE(root.isNull());
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(zu::ParseJson(nested(zu::kJsonDepthLimit), root));
  EXPECT_FALSE(zu::ParseJson(nested(zu::kJsonDepthLimit + 1), root));
}

}  // namespace
