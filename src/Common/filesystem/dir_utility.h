// Directory helpers on zero-terminated paths: tests, working directory, creation and recursive removal.
// Stateless; safe for concurrent use (the last error is per thread).
#pragma once

#include <string>

namespace zu {
namespace filesystem {
namespace dir_utility {

bool is_dir(const char* path);
bool is_dir(int fd);
bool is_empty_directory(const char* path);
// "" when it cannot be read.
std::string get_current_working_directory();
bool set_current_working_directory(const char* path);
// Removes an empty directory.
bool delete_dir(const char* path);
// Removes the directory and everything below it in-process; links are removed as links.
bool delete_dir_tree(const char* path);
// 0 when the directory was made or exists; -1 otherwise (last error 17 when a non-directory is in the way).
int make_dir(const char* path, unsigned short mode);
// Makes every missing directory of the path.
int make_dir_tree(const char* path, unsigned short mode);

}  // namespace dir_utility
}  // namespace filesystem
}  // namespace zu
