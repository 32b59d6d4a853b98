// File tests and sizes.
#include "filesystem/file_utility.h"

#include <sys/stat.h>

#include "LastError.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {
namespace file_utility {

bool is_file(const char* path) {
  if (path == nullptr || *path == '\0')
    return false;
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_file_exist(const char* path) { return is_file(path); }

long long get_filesize(const char* path) {
  if (path == nullptr || *path == '\0') {
    set_last_error(kErrorWrongInput);
    return -1;
  }
  struct stat st {};
  if (stat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return -1;
  return static_cast<long long>(st.st_size);
}

}  // namespace file_utility
}  // namespace filesystem
}  // namespace zu
