// Guards over the private temporary area.
#include "filesystem/scoped_tmp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/exception.hpp>

#include "filesystem/dir_utility.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {

namespace {

// The path the maker gives, or "" when the temporary area is refused.
template <typename Make>
std::string InterMake(Make make) {
  try {
    return make();
  } catch (const boost::filesystem::filesystem_error&) {
    return std::string();
  }
}

}  // namespace

scoped_tmp_dir::scoped_tmp_dir() : path_(InterMake(&path_utility::get_tmpdata_dir)) {}

scoped_tmp_dir::~scoped_tmp_dir() {
  if (!path_.empty())
    dir_utility::delete_dir_tree(path_.c_str());
}

scoped_tmp_file::scoped_tmp_file() : path_(InterMake(&path_utility::get_tmp_file)) {}

scoped_tmp_file::~scoped_tmp_file() {
  if (!path_.empty())
    unlink(path_.c_str());
}

bool remove_tmp_holder(const std::string& path) {
  const std::string area = InterMake(&path_utility::get_tmp_area);
  if (area.empty() || path.compare(0, area.size(), area) != 0)
    return false;
  const std::string top = path.substr(area.size(), path.find('/', area.size()) - area.size());
  if (top.empty() || top == "." || top == "..")
    return false;
  const std::string holder = area + top;
  struct stat st {};
  if (lstat(holder.c_str(), &st) != 0)
    return false;
  return S_ISDIR(st.st_mode) ? dir_utility::delete_dir_tree(holder.c_str()) : unlink(holder.c_str()) == 0;
}

}  // namespace filesystem
}  // namespace zu
