// The blank iTunes database replaces only a database the phone says it has not got.
#include <gtest/gtest.h>

#include "Kelvoro/IOSDevice/MediaDbRule.h"
#include "MobileDevice/MobileDevice.h"

TEST(MediaDbRule, OnlyNoneOrEmptyCallsForTheBlankDatabase) {
  const struct {
    const char* answer;
    int result;
    long long size;
    bool blank;
  } rows[] = {
      {"object not found", kAMDNotFoundError, -1, true}, {"a file of size 0", 0, 0, true},
      {"a file with content", 0, 5000, false},           {"an answer without a size", 0, -1, false},
      {"any other AFC error", kAMDAFCError, -1, false},  {"a broken connection", kAMDConnectionError, -1, false},
      {"a time-out", kAMDTimeoutError, -1, false},       {"a malformed reply", kAMDMalformedReplyError, 0, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(zu::NeedsBlankMediaDb(row.result, row.size), row.blank) << row.answer;
}

TEST(MediaDbRule, NoBundleFileIsUsableWithoutTheDatabaseReader) {
  std::string why;
  EXPECT_FALSE(zu::BlankMediaDbUsable("/bundle/Resources/iTunesCDB", why));
  EXPECT_NE(why.find("/bundle/Resources/iTunesCDB"), std::string::npos) << why;
}
