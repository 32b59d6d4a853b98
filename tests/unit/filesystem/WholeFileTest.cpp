// Whole-file reads within a bound, and writes that replace a file only once the new one is complete.
#include "filesystem/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// Checks reading a file whole under a size limit and replacing a file in one step. Each test works
// in its own folder, which is removed afterwards. Entries counts what lies directly in that
// folder, and this is how the tests notice a temporary file that a replacement has left behind.
class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("whole-%%%%%%%%");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  size_t Entries() const { return std::distance(fs::directory_iterator(dir_), fs::directory_iterator()); }
  fs::path dir_;
};

TEST_F(WholeFileTest, ReadsWholeFilesWithinTheBound) {
  // The unnamed stream is destroyed at the end of the statement, so the bytes are written out
  // before the file is read.
  std::ofstream(Path("ten")) << "0123456789";
  // The 42 is a marker: a successful read must replace it rather than append to it, and the failed
  // reads below must leave it as it is.
  std::vector<uint8_t> bytes = {42};
  ASSERT_TRUE(zu::filesystem::read_whole_file(Path("ten"), 10, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  bytes = {42};
  // The bound is inclusive: 10 bytes pass with a bound of 10 and fail with 9.
  EXPECT_FALSE(zu::filesystem::read_whole_file(Path("ten"), 9, bytes));
  EXPECT_FALSE(zu::filesystem::read_whole_file(Path("missing"), 100, bytes));
  EXPECT_FALSE(zu::filesystem::read_whole_file(dir_.string(), 100, bytes));  // a folder
  EXPECT_EQ(bytes, std::vector<uint8_t>{42});
  std::ofstream(Path("empty"));
  // An empty file fits even a bound of 0, and success empties the vector, which still holds the
  // marker.
  ASSERT_TRUE(zu::filesystem::read_whole_file(Path("empty"), 0, bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST_F(WholeFileTest, ReplacesKeepingTheModeAndLeavesNothingAfterAFailure) {
  const std::string path = Path("file");
  std::ofstream(path) << "old";
  // chmod sets the mode exactly, whatever the umask, so 0640 can be expected again after the
  // replacement.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(zu::filesystem::replace_file(path, "new text", 8));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(zu::filesystem::read_whole_file(path, 100, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new text");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(Entries(), 1u);
  // A folder in the way, a missing folder, an empty path: false, and nothing beside them.
  fs::create_directory(Path("folder"));
  EXPECT_FALSE(zu::filesystem::replace_file(Path("folder"), "x", 1));
  EXPECT_FALSE(zu::filesystem::replace_file(Path("none/file"), "x", 1));
  EXPECT_FALSE(zu::filesystem::replace_file("", "x", 1));
  // The two entries are "file" and "folder"; a leftover of the three failed calls would make a
  // third.
  EXPECT_EQ(Entries(), 2u);
  EXPECT_TRUE(fs::is_empty(Path("folder")));
}

}  // namespace
