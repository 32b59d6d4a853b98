// Guards over the private temporary area: a new folder or file that is removed when its guard goes, and the removal
// of what a fetch left there.
// A guard belongs to one thread at a time.
#pragma once

#include <string>

namespace zu {
namespace filesystem {

// A new folder in the temporary area, removed with everything in it; its path (ending in "/") is empty when the
// area is refused.
class scoped_tmp_dir {
 public:
  scoped_tmp_dir();
  ~scoped_tmp_dir();
  scoped_tmp_dir(const scoped_tmp_dir&) = delete;
  scoped_tmp_dir& operator=(const scoped_tmp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A new empty file in the temporary area, removed when the guard goes; its path is empty when the area is refused.
class scoped_tmp_file {
 public:
  scoped_tmp_file();
  ~scoped_tmp_file();
  scoped_tmp_file(const scoped_tmp_file&) = delete;
  scoped_tmp_file& operator=(const scoped_tmp_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Removes what holds the path in the temporary area: the folder right below the area that the path lies in, with
// everything in it, or the file itself when it lies directly in the area. A path outside the area (or naming the area
// itself, "." or "..") is left alone. True when something was removed.
bool remove_tmp_holder(const std::string& path);
// Removes the file (or link) at the path when the path lies below the temporary area with no "." or ".." part.
bool remove_tmp_file(const std::string& path);

}  // namespace filesystem
}  // namespace zu
