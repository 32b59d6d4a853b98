// Bundle paths by the five cuts of the executable's path.
#include "filesystem/bundle_utility.h"

#include <sys/stat.h>

#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {
namespace bundle_utility {

std::string get_bundle_path(const std::string& exe_path, const std::string& relative) {
  std::string contents = exe_path;
  for (int i = 0; i < kCutsToContents; ++i) {
    size_t slash = contents.rfind('/');
    if (slash == std::string::npos)
      return std::string();
    contents.erase(slash);
  }
  return contents + "/" + relative;
}

std::string get_bundle_path(const std::string& relative) {
  return get_bundle_path(path_utility::get_current_exe_path(), relative);
}

std::string get_resource_path(const std::string& name) { return get_bundle_path("Resources/" + name); }

bool IsTrustedBundleFile(const std::string& path, std::string& why) {
  struct stat info {};
  if (path.empty() || lstat(path.c_str(), &info) != 0) {
    why = "missing";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return false;
  }
  if (info.st_mode & (S_IWGRP | S_IWOTH)) {
    why = "writable by group or others";
    return false;
  }
  return true;
}

}  // namespace bundle_utility
}  // namespace filesystem
}  // namespace zu
