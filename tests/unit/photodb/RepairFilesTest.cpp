// Copy and rename of the repair's files on the computer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/RepairFiles.h"

namespace {

namespace fs = boost::filesystem;

// Runs MyCopyFile and MyRenameFile on real files in a scratch folder. SetUp makes a randomly named
// folder for each test and TearDown deletes it with its contents, so no test sees another's files.
// Write and Read use binary mode, so contents compare byte for byte. The results read in opposite
// ways: a copy returns 1 for success, a rename returns 0.
class RepairFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("repair-%%%%%%%%");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // tested call opens the file.
  void Write(const char* name, const std::string& text) const { std::ofstream(Path(name), std::ios::binary) << text; }
  std::string Read(const char* name) const {
    // A missing file also reads as an empty string, which is why absence is checked with
    // fs::exists.
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(RepairFilesTest, CopiesWholeFilesOrNothing) {
  const std::string big(3 << 20, 'b');  // more than one block
  const struct {
    const char* source;
    std::string content;
    const char* destination;
    int result;
  } rows[] = {
      {"big", big, "big.copy", 1},
      {"empty", "", "empty.copy", 1},
      {"small", "abc", "missing-folder/small.copy", 0},
  };
  for (const auto& row : rows) {
    Write(row.source, row.content);
    EXPECT_EQ(MyCopyFile(Path(row.source).c_str(), Path(row.destination).c_str()), row.result) << row.source;
    if (row.result == 1) {
      EXPECT_EQ(Read(row.destination), row.content) << row.source;
    }
  }
  Write("kept", "old");
  EXPECT_EQ(MyCopyFile(Path("none").c_str(), Path("kept").c_str()), 0);
  EXPECT_EQ(Read("kept"), "old");  // the destination is not opened for a missing source
  EXPECT_EQ(MyCopyFile(Path("none").c_str(), Path("new").c_str()), 0);
  EXPECT_FALSE(fs::exists(Path("new")));
}

TEST_F(RepairFilesTest, RenameReplacesTheTarget) {
  Write("from", "new");
  Write("to", "old");
  EXPECT_EQ(MyRenameFile(Path("from").c_str(), Path("to").c_str()), 0);
  EXPECT_EQ(Read("to"), "new");
  EXPECT_FALSE(fs::exists(Path("from")));
  // The first rename took the source away, so repeating it fails.
  EXPECT_EQ(MyRenameFile(Path("from").c_str(), Path("to").c_str()), 1);
}

}  // namespace
