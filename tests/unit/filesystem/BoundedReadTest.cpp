// Whole-file reads within a bound.
#include "filesystem/bounded_read.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

// Reads small files from a temporary folder of its own and checks the bound, the failures and what
// happens to the output buffer. The buffer is filled beforehand, which shows that success replaces
// it and failure leaves it alone.
class BoundedReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("whole-%%%%%%%%");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST_F(BoundedReadTest, ReadsWholeFilesWithinTheBound) {
  std::ofstream(Path("ten")) << "0123456789";
  std::vector<uint8_t> bytes = {42};
  // The bound is inclusive: ten bytes fit a bound of 10 and not one of 9.
  ASSERT_TRUE(zu::filesystem::read_whole_file(Path("ten"), 10, bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
  bytes = {42};
  EXPECT_FALSE(zu::filesystem::read_whole_file(Path("ten"), 9, bytes));
  EXPECT_FALSE(zu::filesystem::read_whole_file(Path("missing"), 100, bytes));
  EXPECT_FALSE(zu::filesystem::read_whole_file(dir_.string(), 100, bytes));  // a folder
  EXPECT_EQ(bytes, std::vector<uint8_t>{42});
  std::ofstream(Path("empty"));
  // An empty file succeeds even with a bound of 0 and clears the old content.
  ASSERT_TRUE(zu::filesystem::read_whole_file(Path("empty"), 0, bytes));
  EXPECT_TRUE(bytes.empty());
}

}  // namespace
