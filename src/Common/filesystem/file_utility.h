// File tests and sizes on zero-terminated paths.
// Stateless; safe for concurrent use.
#pragma once

namespace zu {
namespace filesystem {
namespace file_utility {

// A regular file (links followed).
bool is_file(const char* path);
bool is_file_exist(const char* path);
// Size of a regular file or a directory entry; -1 otherwise.
long long get_filesize(const char* path);

}  // namespace file_utility
}  // namespace filesystem
}  // namespace zu
