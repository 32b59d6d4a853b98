// Bundle paths: the five cuts of the executable's path and the lookup by the test override, the setting and the
// library's own place.
#include "filesystem/bundle_utility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>
#include <string>

namespace bu = zu::filesystem::bundle_utility;

namespace {

// Checks how the bundle's Contents folder is derived, first from path strings alone, then from the
// environment, then from real folders on disk. Five cuts drop the last five parts of the
// executable's path, so /r/a/b/c/d/e leaves /r, and a path with fewer than five slashes gives an
// empty result. The last test ranks the clues: override, setting, library, executable.
TEST(BundleUtility, FiveCuts) {
  struct Row {
    const char* exe;
    const char* relative;
    const char* out;
  } rows[] = {
      {"/r/a/b/c/d/e", "Resources/ffmpeg", "/r/Resources/ffmpeg"},
      {"/A.app/Contents/Tools/H.app/Contents/MacOS/H", "MacOS/7z", "/A.app/Contents/MacOS/7z"},
      {"/a/b/c/d/e", "Resources/x", "/Resources/x"},  // five "/": the root's Resources folder
      {"/a/b/c/d", "Resources/x", ""},
      {"a/b/c/d/e", "Resources/x", ""},
      {"", "Resources/x", ""},
      {"/with space/a/b/c/d/e", "Resources/x", "/with space/Resources/x"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(bu::get_bundle_path(r.exe, r.relative), r.out) << r.exe;
}

TEST(BundleUtility, RunningExecutable) {
  std::optional<std::string> previous;
  // Copied into a string, since the pointer from getenv may not survive the setenv below. The old
  // value is put back at the end so that later tests see the same environment.
  if (const char* p = std::getenv("TAVRO_EXE_PATH"))
    previous = p;
  setenv("TAVRO_EXE_PATH", "/r/a/b/c/d/e", 1);
  EXPECT_EQ(bu::get_resource_path("ffmpeg"), "/r/Resources/ffmpeg");
  EXPECT_EQ(bu::get_bundle_path("MacOS/7z"), "/r/MacOS/7z");
  setenv("TAVRO_EXE_PATH", "/short/e", 1);
  EXPECT_EQ(bu::get_resource_path("ffmpeg"), "");
  if (previous)
    setenv("TAVRO_EXE_PATH", previous->c_str(), 1);
  else
    unsetenv("TAVRO_EXE_PATH");
}

TEST(BundleUtility, ContentsByTheFirstClueThatGivesOne) {
  namespace fs = std::filesystem;
  // The process id keeps test runs at the same time out of each other's folders.
  const fs::path root = fs::temp_directory_path() / ("bundle-clues-" + std::to_string(getpid()));
  const std::string bundle = (root / "in/Orlinde.app/Contents").string();
  const std::string installed = (root / "prefix/lib").string();
  fs::create_directories(bundle + "/Resources");
  fs::create_directories(bundle + "/Frameworks");
  fs::create_directories(installed + "/orlinde/Orlinde.app/Contents");
  // Has no Resources beside it, so a library here must not be taken as part of a bundle.
  fs::create_directories(root / "bare/Frameworks");
  // Cutting Host, MacOS, Contents, Host.app and Tools leaves /h/Orlinde.app/Contents.
  const std::string host = "/h/Orlinde.app/Contents/Tools/Host.app/Contents/MacOS/Host";
  struct Row {
    const char* name;
    // An override that is set decides alone: when it is too short, the result is empty and the
    // later clues are not tried.
    bu::BundleClues clues;
    std::string contents;
  } rows[] = {
      {"the test override wins, even when it names nothing",
       {"/x/a/b/c/d/e", "/set", bundle + "/Frameworks/l.so"},
       "/x"},
      {"a test override with too few parts gives none", {"/a/b/c/d", "/set", bundle + "/Frameworks/l.so"}, ""},
      {"the setting names the bundle folder",
       {"", "/opt/Orlinde.app/", bundle + "/Frameworks/l.so", host},
       "/opt/Orlinde.app/Contents"},
      {"a library in the bundle's Frameworks", {"", "", bundle + "/Frameworks/libKelvoro.so.1.0.0", host}, bundle},
      {"an installed library",
       {"", "", installed + "/libKelvoro.so.1.0.0", host},
       installed + "/orlinde/Orlinde.app/Contents"},
      {"a Frameworks folder without Resources: the executable's cuts",
       {"", "", (root / "bare/Frameworks/l.so").string(), host},
       "/h/Orlinde.app/Contents"},
      {"a library elsewhere: the executable's cuts",
       {"", "", "/usr/lib/libKelvoro.so.1", host},
       "/h/Orlinde.app/Contents"},
      {"nothing known", {"", "", "", ""}, ""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(bu::find_bundle_contents(row.clues), row.contents) << row.name;
  fs::remove_all(root);
}

}  // namespace
