// Bundle paths by the five cuts of the executable's path.
#include "filesystem/bundle_utility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace bu = zu::filesystem::bundle_utility;

namespace {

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

}  // namespace
