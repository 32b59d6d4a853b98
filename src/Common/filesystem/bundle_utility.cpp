// Bundle paths by the five cuts of the executable's path.
#include "filesystem/bundle_utility.h"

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

}  // namespace bundle_utility
}  // namespace filesystem
}  // namespace zu
