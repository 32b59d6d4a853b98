// The listing of a backup's stored-file folders: names as lstat and stat see them, and folders it cannot read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kelvoro/DatabaseParse/Backup/StoredFiles.h"
#include "MbdbBytes.h"
#include "ScratchFolder.h"

using namespace mbdbtest;

// Checks that existence and size as answered by a CStoredFiles object match the file system.
// Exists counts a link even when its target is gone, while Stat follows the link and fails there.
// Both tests build a scratch folder, ask by full path and keep one object throughout, so a later
// question can meet what an earlier one left behind.
TEST(StoredFiles, AnswersAsLstatAndStatDo) {
  ScratchFolder folder("stored");
  WriteFile(folder.Path("file"), "12345");
  // The target does not exist, so Exists must be true and Stat false for this name.
  ASSERT_EQ(symlink("nowhere", folder.Path("broken").c_str()), 0);
  ASSERT_EQ(symlink("file", folder.Path("link").c_str()), 0);
  ASSERT_EQ(mkdir(folder.Path("sub").c_str(), 0700), 0);
  WriteFile(folder.Path("sub/inner"), "1");
  const struct {
    std::string path;
    bool exists;
    long long size;  // -1: stat fails
  } rows[] = {
      {folder.Path("file"), true, 5},
      {folder.Path("link"), true, 5},
      {folder.Path("broken"), true, -1},
      {folder.Path("sub"), true, 0},
      {folder.Path("sub/inner"), true, 1},
      {folder.Path("missing"), false, -1},
      {folder.Path("sub/missing"), false, -1},
      {folder.Path("nofolder/file"), false, -1},
      {folder.Path("file/"), false, -1},
      {folder.Path("file/x"), false, -1},
      {"", false, -1},
  };
  zu::backup::CStoredFiles stored;
  for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the listings
    for (const auto& row : rows) {
      EXPECT_EQ(stored.Exists(row.path), row.exists) << row.path;
      struct stat info;
      const bool found = stored.Stat(row.path, info);
      EXPECT_EQ(found, row.size >= 0) << row.path;
      // A folder's own size depends on the file system, so the 0 in its row says no more than that
      // stat succeeds.
      if (found && !S_ISDIR(info.st_mode)) {
        EXPECT_EQ(info.st_size, row.size) << row.path;
      }
    }
  }
}

TEST(StoredFiles, AFolderWithoutReadRightIsAskedNameByName) {
  ScratchFolder folder("stored");
  ASSERT_EQ(mkdir(folder.Path("sealed").c_str(), 0700), 0);
  WriteFile(folder.Path("sealed/file"), "123");
  ASSERT_EQ(chmod(folder.Path("sealed").c_str(), 0300), 0);  // searchable, not listable (unless root)
  zu::backup::CStoredFiles stored;
  struct stat info;
  EXPECT_TRUE(stored.Exists(folder.Path("sealed/file")));
  ASSERT_TRUE(stored.Stat(folder.Path("sealed/file"), info));
  EXPECT_EQ(info.st_size, 3);
  EXPECT_FALSE(stored.Exists(folder.Path("sealed/missing")));
  EXPECT_FALSE(stored.Stat(folder.Path("sealed/missing"), info));
  // Gives back the read right, without which the folder's content could not be listed for removal.
  chmod(folder.Path("sealed").c_str(), 0700);
}
