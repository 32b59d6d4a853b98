// Lenient conversions of JSON values to text, int, real and size fields.
#include <string>

#include <gtest/gtest.h>

#include "JsonField.h"
#include "JsonText.h"

namespace {

// One JSON value and the result each of four readers must give for it. The json field is raw JSON
// text, so a string row carries its own quotes.
struct FieldCase {
  const char* json;  // the value of key "v"
  const char* text;
  int integer;
  double real;
  unsigned long long size;
};

// Strings are not parsed as numbers, so "1" gives 0, and numbers give no text. For int,
// whole-number text keeps its low 32 bits (4294967295 gives -1), while text with a fraction or
// exponent saturates (2.9e9 gives 2147483647). Size turns negatives into 0 and caps 1e300 at the
// largest 64-bit value.
const FieldCase kFields[] = {
    {R"("abc")", "abc", 0, 0, 0},
    {R"("1")", "1", 0, 0, 0},
    {R"("")", "", 0, 0, 0},
    {"true", "true", 1, 1, 1},
    {"false", "false", 0, 0, 0},
    {"null", "", 0, 0, 0},
    {"5", "", 5, 5, 5},
    {"-5", "", -5, -5, 0},
    {"1.9", "", 1, 1.9, 1},
    {"-1.9", "", -1, -1.9, 0},
    {"1.5e3", "", 1500, 1500, 1500},
    {"2.9e9", "", 2147483647, 2.9e9, 2900000000ULL},
    {"-1e12", "", -2147483647 - 1, -1e12, 0},
    {"4294967295", "", -1, 4294967295.0, 4294967295ULL},
    {"2147483648", "", -2147483647 - 1, 2147483648.0, 2147483648ULL},
    {"18446744073709551615", "", -1, 18446744073709551615.0, 18446744073709551615ULL},
    {"1e300", "", 2147483647, 1e300, 18446744073709551615ULL},
    {"[1]", "", 0, 0, 0},
    {R"({"a":1})", "", 0, 0, 0},
};

TEST(JsonField, ConversionsByJsonKind) {
  for (const FieldCase& c : kFields) {
    Json::Value root;
    ASSERT_TRUE(zu::ParseJson(std::string(R"({"v":)") + c.json + "}", root)) << c.json;
    EXPECT_EQ(zu::JsonText(root, "v"), c.text) << c.json;
    EXPECT_EQ(zu::JsonInt(root, "v"), c.integer) << c.json;
    EXPECT_DOUBLE_EQ(zu::JsonReal(root, "v"), c.real) << c.json;
    EXPECT_EQ(zu::JsonSize(root, "v"), c.size) << c.json;
  }
}

TEST(JsonField, MissingKeysWrongCaseAndNonObjectsGiveEmptyValues) {
  // The first root is an object whose only key differs in case; the others are not objects at all,
  // and lookup must still come back empty.
  const char* roots[] = {R"({"V":"x"})", "[1,2]", "\"text\"", "3", "null"};
  for (const char* text : roots) {
    Json::Value root;
    ASSERT_TRUE(zu::ParseJson(text, root));
    EXPECT_EQ(zu::JsonText(root, "v"), "") << text;
    EXPECT_EQ(zu::JsonInt(root, "v"), 0) << text;
    EXPECT_EQ(zu::JsonReal(root, "v"), 0) << text;
    EXPECT_TRUE(zu::JsonMember(root, "v").isNull()) << text;
  }
}

// Real values beyond the 64-bit range stop at its ends instead of wrapping, and -2.9 becomes -2,
// not -3.
TEST(JsonField, Int64SaturatesAndCutsTowardZero) {
  Json::Value root;
  ASSERT_TRUE(zu::ParseJson(R"({"a":-2.9,"b":1e30,"c":-1e30,"d":2.9e9})", root));
  EXPECT_EQ(zu::JsonInt64(root, "a"), -2);
  EXPECT_EQ(zu::JsonInt64(root, "b"), INT64_MAX);
  EXPECT_EQ(zu::JsonInt64(root, "c"), INT64_MIN);
  EXPECT_EQ(zu::JsonInt64(root, "d"), 2900000000LL);
}

}  // namespace
