// Joining phone paths: one separator dropped on each side of the join.
#include <gtest/gtest.h>

#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

TEST(IOSFileSystemCombineTest, DropsOneSeparatorEachSide) {
  struct Case {
    const char* a;
    const char* b;
    const char* joined;
  };
  const Case cases[] = {
      {"/a/", "b", "/a/b"},   {"/a\\", "\\b\\", "/a/b"}, {"/a", "", "/a/"},
      {"", "b/", "b/"},       {"", "/x", "/x"},          {"/a", "/x", "/a/x"},
      {"/", "DCIM", "/DCIM"}, {"/a//", "//b", "/a///b"}, {"/DCIM/", "x/", "/DCIM/x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CIOSFileSystem::Combine(c.a, c.b), c.joined) << c.a << " + " << c.b;
}
