// Guards over the private temporary area.
#include "filesystem/scoped_tmp.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <boost/filesystem/exception.hpp>

#include "filesystem/dir_utility.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {

namespace {

// The path the maker gives, or "" when the temporary area is refused.
template <typename Make>
std::string InterMake(Make make) {
  // Only the area's refusal becomes an empty path; an exception of another type passes through to
  // the caller.
  try {
    return make();
  } catch (const boost::filesystem::filesystem_error&) {
    return std::string();
  }
}

}  // namespace

scoped_tmp_dir::scoped_tmp_dir() : path_(InterMake(&path_utility::get_tmpdata_dir)) {}

scoped_tmp_dir::~scoped_tmp_dir() {
  // An empty path means the constructor made nothing, so there is nothing to remove.
  if (!path_.empty())
    dir_utility::delete_dir_tree(path_.c_str());
}

scoped_tmp_file::scoped_tmp_file() : path_(InterMake(&path_utility::get_tmp_file)) {}

scoped_tmp_file::~scoped_tmp_file() {
  if (!path_.empty())
    unlink(path_.c_str());
}

namespace {

// The part of the path below the temporary area; false outside it (or for the area itself).
bool InterBelowArea(const std::string& path, std::string& rest) {
  const std::string area = InterMake(&path_utility::get_tmp_area);
  // The area ends with "/", so a sibling such as "/tmp/Orlinde2/a" does not match. For
  // "/tmp/Orlinde/a/b.txt" the rest is "a/b.txt".
  if (area.empty() || path.size() <= area.size() || path.compare(0, area.size(), area) != 0)
    return false;
  rest = path.substr(area.size());
  return true;
}

}  // namespace

bool remove_tmp_file(const std::string& path) {
  std::string rest;
  if (!InterBelowArea(path, rest))
    return false;
  // Checks each part between slashes. The last part ends at the text's size, and start then moves
  // past it, ending the loop. An empty part is refused too, so "a//b" and "a/" both fail.
  for (size_t start = 0; start <= rest.size();) {
    const size_t end = std::min(rest.find('/', start), rest.size());
    const std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    start = end + 1;
  }
  return unlink(path.c_str()) == 0;
}

bool remove_tmp_holder(const std::string& path) {
  std::string rest;
  if (!InterBelowArea(path, rest))
    return false;
  // Without a slash the whole rest is the top. For a rest of "a/b/c.txt" the holder is
  // "/tmp/Orlinde/a"; the later parts play no role.
  const std::string top = rest.substr(0, rest.find('/'));
  if (top.empty() || top == "." || top == "..")
    return false;
  const std::string holder = path.substr(0, path.size() - rest.size()) + top;
  struct stat st {};
  // lstat does not follow a link, so a link in the area is itself unlinked and its target stays.
  if (lstat(holder.c_str(), &st) != 0)
    return false;
  return S_ISDIR(st.st_mode) ? dir_utility::delete_dir_tree(holder.c_str()) : unlink(holder.c_str()) == 0;
}

}  // namespace filesystem
}  // namespace zu
