// The blank iTunes database replaces only a database the phone says it has not got, and only when our reader
// accepts the bundle's file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Kelvoro/IOSDevice/MediaDbRule.h"
#include "MobileDevice/MobileDevice.h"

// Checks two separate decisions: whether the phone's answer about its database calls for a blank
// one, and whether the blank file on disk may be used. The first depends on a result code and a
// size alone; the second gets real files in a temporary folder. Two of the refusals there are also
// checked for the reason they leave in the text argument.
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

TEST(MediaDbRule, OnlyATrustedFileTheReaderAcceptsIsUsable) {
  char folder[] = "/tmp/media-db-rule-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string blank = std::string(folder) + "/blank", junk = std::string(folder) + "/junk";
  // A root record with one empty track set, its body stored plain.
  const std::string set = std::string("mhsd\x10\0\0\0\x1c\0\0\0\x01\0\0\0mhlt\x0c\0\0\0\0\0\0\0", 28);
  // The header states its own length, 50 (0x32), and the total, 50 + 28 = 78. The zero padding
  // brings it to exactly 50 bytes: 4 + 4 + 4 + 8 + 4 + 26. Changing one piece needs the others to
  // follow.
  std::string root("mhbd", 4);
  root += std::string("\x32\0\0\0", 4) + std::string(1, static_cast<char>(50 + set.size())) + std::string(3, '\0');
  root += std::string(8, '\0') + std::string("\x01\0\0\0", 4) + std::string(26, '\0');
  std::ofstream(blank, std::ios::binary) << root << set;
  std::ofstream(junk, std::ios::binary) << "not a database";
  chmod(blank.c_str(), 0644);
  chmod(junk.c_str(), 0644);
  std::string why;
  EXPECT_TRUE(zu::BlankMediaDbUsable(blank, why)) << why;
  EXPECT_FALSE(zu::BlankMediaDbUsable(junk, why));
  EXPECT_NE(why.find(junk), std::string::npos) << why;
  EXPECT_FALSE(zu::BlankMediaDbUsable(std::string(folder) + "/missing", why));
  // The same bytes that were accepted above, now writable for group and others, so only the mode
  // can cause this refusal.
  chmod(blank.c_str(), 0666);
  EXPECT_FALSE(zu::BlankMediaDbUsable(blank, why));
  EXPECT_NE(why.find("writable"), std::string::npos) << why;
  std::remove(blank.c_str());
  std::remove(junk.c_str());
  rmdir(folder);
}
