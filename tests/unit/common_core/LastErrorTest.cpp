// Per-thread last error and the message table.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "LastError.h"

// Checks that error codes map to fixed texts, which are compared letter by letter with their odd
// spellings. Codes that are not listed must give a fallback text, and an error set in one thread
// must not show in another.
TEST(LastError, MessageTable) {
  struct Row {
    unsigned int code;
    const char* text;
  } rows[] = {
      {0, "success"},
      {20100001, "wrong input parameter"},
      {20100008, "logic errror"},
      {20100017, "rsa not initilized"},
      {20101006, "invalid array size"},
      {20102000, "invalid packet"},
      {20102003, "fail to syn"},
      {25000009, "xml is not uft-8"},
      {25000010, "xml <item> not in a map"},
      {25000012, "xml has unknown element"},
      {25000017, "bencoding format invalid"},
      {25000021, "format is invalid"},
      {26000004, "http header is invalid"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.text, zu::get_error_desc(r.code)) << r.code;
}

TEST(LastError, CodesOutsideTheTable) {
  // 25000013 and 25000016 lie between listed codes, so a gap inside the range must fall back as
  // well.
  for (unsigned int code : {25000013u, 25000016u, 20100018u, 17u, 0xFFFFFFFFu}) {
    EXPECT_EQ("unknown error", zu::get_error_desc(code)) << code;
  }
}

TEST(LastError, PerThread) {
  zu::set_last_error(20100004);
  unsigned int other = 0;
  std::thread([&] {
    // The new thread has set no error through zu, so it gets its own errno of 33 and not the
    // 20100004 of the main thread.
    errno = 33;
    other = zu::get_last_error();
  }).join();
  EXPECT_EQ(20100004u, zu::get_last_error());
  EXPECT_EQ(33u, other);
  zu::set_last_error(20102003);
  // Without an argument the text belongs to the calling thread's last error.
  EXPECT_EQ("fail to syn", zu::get_error_desc());
}
