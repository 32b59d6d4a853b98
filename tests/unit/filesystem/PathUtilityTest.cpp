// Path text helpers: one row per case, with the last error where a function records one.
#include "LastError.h"
#include "filesystem/path_utility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pu = zu::filesystem::path_utility;

namespace {

// Checks the path text helpers through tables of input and expected output, then the lookup of the
// program's own path through an environment variable. Before each splitting call the last error is
// set to this marker value, so the check works both ways: a refused input must replace it with the
// wrong-input code, and an accepted one must leave it untouched.
constexpr unsigned int kUnset = 12345;

// The splitting helpers share one signature, so a plain function pointer lets a single loop drive
// them all. The fn text serves only to label a failure.
struct Row {
  const char* fn;
  std::string (*call)(const char*);
  const char* in;
  const char* out;
  bool wrongInput;  // records 20100001
};

TEST(PathUtility, SplittingTable) {
  // The rows fix these rules: only "/" separates, the extension starts after the last dot of the
  // last component, and a leading dot leaves an empty main name. An empty result is not always an
  // error: get_path_dir gives "" for both "file" and "", but records an error only for "file".
  const Row rows[] = {
      {"name", pu::get_file_name, "/a/b.txt", "b.txt", false},
      {"name", pu::get_file_name, "/a/", "", false},
      {"name", pu::get_file_name, "file", "file", false},
      {"name", pu::get_file_name, "", "", false},
      {"name", pu::get_file_name, nullptr, "", false},
      {"name", pu::get_file_name, "a\\b", "a\\b", false},
      {"main", pu::get_file_main_name, "a.tar.gz", "a.tar", false},
      {"main", pu::get_file_main_name, ".profile", "", false},
      {"main", pu::get_file_main_name, "/a.b/c", "c", false},
      {"ext", pu::get_file_ext, "a.tar.gz", "gz", false},
      {"ext", pu::get_file_ext, "a.", "", false},
      {"ext", pu::get_file_ext, "/x.d/readme", "", false},
      {"ext", pu::get_file_ext, "/a.b/c", "", false},
      {"dir", pu::get_path_dir, "/a/b.txt", "/a/", false},
      {"dir", pu::get_path_dir, "/a/b/", "/a/b/", false},
      {"dir", pu::get_path_dir, "file", "", true},
      {"dir", pu::get_path_dir, "", "", false},
      {"root", pu::get_path_root, "/a/b", "/", false},
      {"root", pu::get_path_root, "a/b", "a/", false},
      {"root", pu::get_path_root, "ab", "", true},
      {"upper", pu::get_upper_dir, "/a/b/", "/a/", false},
      {"upper", pu::get_upper_dir, "/a/b", "/a/", false},
      {"upper", pu::get_upper_dir, "/a", "/", false},
      {"upper", pu::get_upper_dir, "/", "", true},
      {"upper", pu::get_upper_dir, "a", "", true},
      {"upper", pu::get_upper_dir, "/Users/x/App.app/Contents/MacOS/", "/Users/x/App.app/Contents/", false},
  };
  for (const Row& r : rows) {
    zu::set_last_error(kUnset);
    // A null input is replaced by the word "null" in the message, since a null char pointer must
    // not be streamed.
    EXPECT_EQ(r.call(r.in), r.out) << r.fn << "(" << (r.in ? r.in : "null") << ")";
    EXPECT_EQ(zu::get_last_error(), r.wrongInput ? zu::filesystem::kErrorWrongInput : kUnset)
        << r.fn << "(" << (r.in ? r.in : "null") << ")";
  }
}

TEST(PathUtility, CombineTable) {
  struct C {
    const char* base;
    const char* name;
    const char* sep;
    const char* out;
  };
  // At most one trailing slash or backslash of the base gives way to the separator, so "/a//" plus
  // "b" becomes "/a//b". A leading slash of the name stays, ".." is not resolved, and an empty
  // base adds no separator.
  const C rows[] = {
      {"", "x/y", "/", "x/y"},
      {"/a", "b", "/", "/a/b"},
      {"/a/", "b", "/", "/a/b"},
      {"/a\\", "b", "/", "/a/b"},
      {"/a//", "b", "/", "/a//b"},
      {"/a", "/b", "/", "/a//b"},
      {"/work/dir/", "../log/x.log", "/", "/work/dir/../log/x.log"},
      {"C:", "x", "\\", "C:\\x"},
  };
  for (const C& c : rows)
    EXPECT_EQ(pu::combine(c.base, c.name, c.sep), c.out) << c.base << " + " << c.name;
}

TEST(PathUtility, ExecutablePathComesFromTheProcessLayer) {
  const char* was = std::getenv("TAVRO_EXE_PATH");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  std::string saved = was != nullptr ? was : "";
  setenv("TAVRO_EXE_PATH", "/b/Orlinde.app/Contents/Tools/Host.app/Contents/MacOS/Host", 1);
  EXPECT_EQ(pu::get_current_exe_path(), "/b/Orlinde.app/Contents/Tools/Host.app/Contents/MacOS/Host");
  EXPECT_EQ(pu::get_current_exe_dir(), "/b/Orlinde.app/Contents/Tools/Host.app/Contents/MacOS/");
  char small[8];
  EXPECT_FALSE(zu::filesystem::get_my_path8(small, sizeof(small)));
  // sizeof counts the terminator, so this buffer has 5 bytes for 4 characters: an exact fit must
  // be accepted.
  char exact[sizeof("/b/x")];
  setenv("TAVRO_EXE_PATH", "/b/x", 1);
  EXPECT_TRUE(zu::filesystem::get_my_path8(exact, sizeof(exact)));
  EXPECT_STREQ(exact, "/b/x");
  unsetenv("TAVRO_EXE_PATH");
  // With the variable unset, the path is that of the running test program, whose path contains
  // this text.
  EXPECT_NE(pu::get_current_exe_path().find("unit_filesystem"), std::string::npos);
  if (was != nullptr)
    setenv("TAVRO_EXE_PATH", saved.c_str(), 1);
}

}  // namespace
