// Directory and file helpers on a real tree: creation, sizes, awkward names and links.
#include "LastError.h"
#include "filesystem/dir_utility.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
namespace du = zu::filesystem::dir_utility;
namespace fu = zu::filesystem::file_utility;

namespace {

// Checks the directory and file helpers against a real scratch tree, built before each test and
// removed after it. A test lays out entries with Write and Boost.Filesystem, names them through P,
// calls the helper, and then looks at the disk itself, so the helper's return value is not the
// only evidence. Where a refusal should record an error, the last error is set to 0 first, so a
// code left by an earlier call cannot pass for the expected one.
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // unique_path replaces each % with a random hex digit, so runs going on at the same time do
    // not share a tree.
    root_ = fs::temp_directory_path() / fs::unique_path("fsu-%%%%%%%%");
    fs::create_directories(root_);
  }
  void TearDown() override {
    // The error_code overload reports a failure without throwing, so trouble during cleanup does
    // not turn a passed test into a failed one.
    boost::system::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string P(const std::string& rel) const { return (root_ / rel).string(); }
  // The stream is closed when Write returns, so the size on disk is final. The parent folder must
  // exist already: a stream that failed to open would drop the bytes silently.
  void Write(const std::string& rel, size_t n) {
    std::ofstream out(P(rel), std::ios::binary);
    out << std::string(n, 'z');
  }
  fs::path root_;
};

TEST_F(TreeTest, MakeDirTreeAndThingsInTheWay) {
  EXPECT_EQ(du::make_dir_tree(P("a/b/c").c_str(), 0777), 0);
  EXPECT_TRUE(du::is_dir(P("a/b/c").c_str()));
  EXPECT_EQ(du::make_dir_tree(P("a/b/c/").c_str(), 0777), 0);  // trailing "/" and existing folders
  EXPECT_EQ(du::make_dir(P("a").c_str(), 0777), 0);

  Write("file", 1);
  zu::set_last_error(0);
  // A regular file stands where the first folder of the path would go, so the call has to stop
  // there and create nothing below it.
  EXPECT_EQ(du::make_dir_tree(P("file/x/y").c_str(), 0777), -1);
  EXPECT_EQ(zu::get_last_error(), 17u);
  EXPECT_FALSE(fs::exists(P("file/x")));
  EXPECT_EQ(du::make_dir(P("file").c_str(), 0777), -1);

  zu::set_last_error(0);
  EXPECT_EQ(du::make_dir_tree("", 0777), -1);
  EXPECT_EQ(zu::get_last_error(), zu::filesystem::kErrorWrongInput);
  EXPECT_EQ(du::make_dir(nullptr, 0777), -1);
  // A path of kPathBufferSize characters would need one more place for its terminator, so this
  // length is already refused.
  EXPECT_EQ(du::make_dir_tree(std::string(zu::filesystem::kPathBufferSize, 'a').c_str(), 0777), -1);
}

TEST_F(TreeTest, KindsAndSizes) {
  Write("empty", 0);
  Write("ten", 10);
  fs::create_directory(P("d"));
  fs::create_symlink(P("ten"), P("link-to-file"));
  fs::create_symlink(P("d"), P("link-to-dir"));
  // Nothing named "gone" is ever made, so this link dangles: the rows expect it to be neither
  // folder nor file, with size -1 like a missing path.
  fs::create_symlink(P("gone"), P("broken"));

  struct Row {
    const char* rel;
    bool dir, file;
    // -1 is the helper's failure result. -2 is only a marker of this table: it selects the check
    // for any size from 0 up, because a folder's own size depends on the file system.
    long long size;
  };
  const Row rows[] = {
      {"empty", false, true, 0},     {"ten", false, true, 10},         {"link-to-file", false, true, 10},
      {"d", true, false, -2},        {"link-to-dir", true, false, -2}, {"broken", false, false, -1},
      {"missing", false, false, -1},
  };
  for (const Row& r : rows) {
    std::string p = P(r.rel);
    EXPECT_EQ(du::is_dir(p.c_str()), r.dir) << r.rel;
    EXPECT_EQ(fu::is_file(p.c_str()), r.file) << r.rel;
    EXPECT_EQ(fu::is_file_exist(p.c_str()), r.file) << r.rel;
    if (r.size != -2)
      EXPECT_EQ(fu::get_filesize(p.c_str()), r.size) << r.rel;
    else
      EXPECT_GE(fu::get_filesize(p.c_str()), 0) << r.rel;  // a folder's own entry size
  }
  EXPECT_FALSE(fu::is_file(""));
  EXPECT_FALSE(du::is_dir(""));
  EXPECT_EQ(fu::get_filesize(nullptr), -1);

  EXPECT_TRUE(du::is_empty_directory(P("d").c_str()));
  EXPECT_FALSE(du::is_empty_directory(root_.string().c_str()));
  EXPECT_FALSE(du::is_empty_directory(P("missing").c_str()));
  // This goes to the overload that takes an open descriptor instead of a path.
  int fd = open(P("d").c_str(), O_RDONLY | O_DIRECTORY);
  EXPECT_TRUE(du::is_dir(fd));
  close(fd);
  EXPECT_TRUE(du::delete_dir(P("d").c_str()));
  EXPECT_FALSE(du::delete_dir(P("ten").c_str()));
}

TEST_F(TreeTest, DeleteTreeRemovesExactlyTheFolderWithAwkwardNames) {
  // A shell would split, expand or run these names, and "-rf" looks like an option. Each must be
  // taken as one literal name: if "*" were expanded, "outside" would be deleted too and the check
  // on outside/keep would fail.
  const char* names[] = {"with blanks", "it's \"quoted\"", "$(touch pwned)", "-rf", "semi;colon", "new\nline", "*"};
  for (const char* n : names) {
    fs::create_directories(root_ / n / "inner dir");
    Write(std::string(n) + "/inner dir/f", 3);
  }
  fs::create_directory(P("outside"));
  Write("outside/keep", 5);
  fs::create_symlink(P("outside"), root_ / names[0] / "link to outside");
  fs::create_symlink(P("outside/keep"), root_ / names[0] / "file link");

  for (const char* n : names) {
    EXPECT_TRUE(du::delete_dir_tree(P(n).c_str())) << n;
    // symlink_status does not follow links, so even a dangling link left under this name would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / n))) << n;
  }
  EXPECT_TRUE(fs::exists(P("outside/keep")));  // links were removed, not followed
  // The relative path looks in the working directory, which is where a shell running the name
  // "$(touch pwned)" would have made the file.
  EXPECT_FALSE(fs::exists("pwned"));

  fs::create_symlink(P("outside"), P("dirlink"));
  EXPECT_TRUE(du::delete_dir_tree(P("dirlink").c_str()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(P("dirlink"))));
  EXPECT_TRUE(fs::exists(P("outside/keep")));  // a link to a folder loses only the link

  zu::set_last_error(0);
  EXPECT_FALSE(du::delete_dir_tree(P("outside/keep").c_str()));
  EXPECT_EQ(zu::get_last_error(), zu::filesystem::kErrorWrongInput);
  EXPECT_TRUE(fs::exists(P("outside/keep")));
}

TEST_F(TreeTest, WorkingDirectoryRoundTrip) {
  // The working directory belongs to the whole process. It is restored at the end, before TearDown
  // deletes the folder the test has moved into.
  std::string before = du::get_current_working_directory();
  ASSERT_FALSE(before.empty());
  EXPECT_TRUE(du::set_current_working_directory(root_.string().c_str()));
  // The system reports the path with links resolved, so root_ must be made canonical before the
  // two can be compared.
  EXPECT_EQ(fs::path(du::get_current_working_directory()), fs::canonical(root_));
  EXPECT_FALSE(du::set_current_working_directory(""));
  EXPECT_FALSE(du::set_current_working_directory(P("missing").c_str()));
  EXPECT_TRUE(du::set_current_working_directory(before.c_str()));
}

// Copies replace the target whole, keep the source's permission bits, and cross file systems (tmpfs to disk).
TEST_F(TreeTest, CopyFileReplacing) {
  const fs::path shm = fs::path("/dev/shm") / fs::unique_path("fsu-%%%%%%%%");
  // This is 3145735 bytes. The 7 extra bytes leave an incomplete last block for a copy loop with a
  // power-of-two buffer, so a lost tail would show.
  const std::string content(3 * 1024 * 1024 + 7, 'q');
  {
    std::ofstream out(shm.string(), std::ios::binary);
    out << content;
  }
  // Mode 0640 differs from the 0644 that a new file gets under the common umask 022, so the later
  // comparison shows that the bits came from the source.
  fs::permissions(shm, fs::owner_read | fs::owner_write | fs::group_read);
  const std::string source = shm.string();
  Write("target", 10);
  EXPECT_TRUE(fu::copy_file_replacing(source.c_str(), P("target").c_str()));
  std::ifstream in(P("target"), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  EXPECT_EQ(fs::status(P("target")).permissions(), fs::owner_read | fs::owner_write | fs::group_read);

  Write("kept", 5);
  EXPECT_FALSE(fu::copy_file_replacing(P("missing").c_str(), P("kept").c_str()));
  EXPECT_FALSE(fu::copy_file_replacing(root_.string().c_str(), P("kept").c_str()));  // a folder is no file
  EXPECT_FALSE(fu::copy_file_replacing(source.c_str(), P("no/such/folder/x").c_str()));
  EXPECT_FALSE(fu::copy_file_replacing("", P("kept").c_str()));
  // Three of the four refused copies aimed at "kept", and its 5 bytes must have survived them all.
  EXPECT_EQ(fu::get_filesize(P("kept").c_str()), 5);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);  // no part files left
  // The source lies outside root_, so TearDown does not reach it.
  fs::remove(shm);
}

}  // namespace
