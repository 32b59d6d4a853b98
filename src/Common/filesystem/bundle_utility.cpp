// Bundle paths: the test override, the bundle setting, the library's own place, the executable's five cuts.
#include "filesystem/bundle_utility.h"

#include <sys/stat.h>

#include <cstdlib>

#include "Carbon/ProcessPath.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {
namespace bundle_utility {
namespace {

// Finds the bundle's Contents folder and builds paths inside it. get_bundle_contents gathers clues
// from the process and its environment, and find_bundle_contents weighs them in a fixed order. A
// test path or a setting ends the search without a look at the disk, while the library's place is
// checked there and, when it fails, gives way to the executable. An empty string means not found,
// and the path builders pass it on without adding the relative part.
bool InterIsFolder(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The folder of a path without its trailing "/", "" for a path without one.
std::string InterFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Contents of the bundle the library lies in (Contents/Frameworks/lib...), else the installed bundle beside it.
std::string InterLibraryContents(const std::string& library) {
  const std::string folder = InterFolder(library);
  if (folder.empty())
    return std::string();
  // For /a/X.app/Contents/Frameworks/lib.so the folder is /a/X.app/Contents/Frameworks and
  // contents is /a/X.app/Contents, which is accepted only if it holds a Resources folder.
  const std::string contents = InterFolder(folder);
  if (folder.size() > contents.size() && folder.substr(contents.size()) == "/Frameworks" &&
      InterIsFolder(contents + "/Resources"))
    return contents;
  // A library directly in /usr/lib leads to /usr/lib/orlinde/Orlinde.app/Contents.
  const std::string installed = folder + "/" + kInstalledBundle + "/Contents";
  return InterIsFolder(installed) ? installed : std::string();
}

std::string InterCut(const std::string& exe_path) {
  // With an empty relative part the result ends in "/", which the next line removes.
  const std::string marked = get_bundle_path(exe_path, "");
  return marked.empty() ? marked : marked.substr(0, marked.size() - 1);
}

}  // namespace

std::string get_bundle_path(const std::string& exe_path, const std::string& relative) {
  std::string contents = exe_path;
  // /A.app/Contents/Tools/H.app/Contents/MacOS/H loses H, MacOS, Contents, H.app and Tools in
  // turn, which leaves /A.app/Contents.
  for (int i = 0; i < kCutsToContents; ++i) {
    size_t slash = contents.rfind('/');
    if (slash == std::string::npos)
      return std::string();
    contents.erase(slash);
  }
  return contents + "/" + relative;
}

std::string find_bundle_contents(const BundleClues& clues) {
  if (!clues.testExe.empty())
    return InterCut(clues.testExe);
  if (!clues.setting.empty())
    return clues.setting + (clues.setting.back() == '/' ? "" : "/") + "Contents";
  const std::string library = InterLibraryContents(clues.library);
  return library.empty() ? InterCut(clues.exe) : library;
}

std::string get_bundle_contents() {
  BundleClues clues;
  // Filled only under an override, because a non-empty testExe shuts out the other clues.
  if (CarbonExecutablePathOverridden())
    clues.testExe = CarbonExecutablePath();
  if (const char* setting = std::getenv(kBundleSetting))
    clues.setting = setting;
  clues.library = CarbonLibraryPath();
  clues.exe = path_utility::get_current_exe_path();
  return find_bundle_contents(clues);
}

std::string get_bundle_path(const std::string& relative) {
  const std::string contents = get_bundle_contents();
  return contents.empty() ? contents : contents + "/" + relative;
}

std::string get_resource_path(const std::string& name) { return get_bundle_path("Resources/" + name); }

bool IsTrustedBundleFile(const std::string& path, std::string& why) {
  struct stat info {};
  // lstat judges a link as itself, so the type test below turns it away even when its target is a
  // regular file.
  if (path.empty() || lstat(path.c_str(), &info) != 0) {
    why = "missing";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return false;
  }
  // Mode 0644 passes, while 0664 fails on the group's write bit.
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "writable by group or others";
    return false;
  }
  return true;
}

}  // namespace bundle_utility
}  // namespace filesystem
}  // namespace zu
