// Standard I/O wrapper: owned and borrowed streams, size keeping the position, empty wrapper answers.
#include "MyIOFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

// Exercises the wrapper in two states: holding a stream and holding none. A stream given to the
// constructor remains the caller's to close, while one opened by name belongs to the wrapper. In
// both cases Open returns false until Close lets go of the current stream. An empty wrapper
// answers each call with a fixed value.
TEST(MyIOFile, BorrowedStreamStaysOpenAndOwnedOneCloses) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  {
    CMyIOFile borrowed(f);
    EXPECT_EQ(borrowed.Write("hello", 1, 5), 5u);
    EXPECT_TRUE(borrowed.Close());
    EXPECT_FALSE(borrowed.Open("/nonexistent/x", "rb"));  // still holds the caller's stream
  }
  EXPECT_EQ(std::fputc('!', f), '!');  // not closed by the wrapper
  std::fclose(f);

  fs::path p = fs::temp_directory_path() / fs::unique_path("io-%%%%%%%%");
  CMyIOFile owned;
  ASSERT_TRUE(owned.Open(p.string().c_str(), "wb+"));
  EXPECT_FALSE(owned.Open(p.string().c_str(), "wb+"));
  EXPECT_TRUE(owned.PutC('a'));
  EXPECT_EQ(owned.Write("bcd", 1, 3), 3u);
  // Seek also makes the switch from writing to reading legal on an update stream. With "abcd"
  // stored, Size must leave position 1 alone, or GetC would not return 'b'.
  EXPECT_TRUE(owned.Seek(1, SEEK_SET));
  EXPECT_EQ(owned.Size(), 4);
  EXPECT_EQ(owned.Tell(), 1);
  EXPECT_EQ(owned.GetC(), 'b');
  char line[8] = {};
  EXPECT_NE(owned.GetS(line, sizeof(line)), nullptr);
  EXPECT_STREQ(line, "cd");
  EXPECT_TRUE(owned.Close());
  EXPECT_TRUE(owned.Open(p.string().c_str(), "rb"));  // open again after close
  int n = 0;
  owned.Close();
  fs::remove(p);
  (void)n;
}

TEST(MyIOFile, EmptyWrapperAnswers) {
  CMyIOFile none;
  char b[4];
  EXPECT_TRUE(none.Close());
  EXPECT_EQ(none.Read(b, 1, 4), 0u);
  EXPECT_EQ(none.Write(b, 1, 4), 0u);
  EXPECT_FALSE(none.Seek(0, SEEK_SET));
  EXPECT_EQ(none.Tell(), 0);
  EXPECT_EQ(none.Size(), -1);
  EXPECT_FALSE(none.Flush());
  EXPECT_TRUE(none.Eof());
  EXPECT_EQ(none.Error(), -1);
  EXPECT_FALSE(none.PutC('x'));
  EXPECT_EQ(none.GetC(), -1);
  EXPECT_EQ(none.GetS(b, 4), nullptr);
  int v = 0;
  EXPECT_EQ(none.Scanf("%d", &v), -1);
}
