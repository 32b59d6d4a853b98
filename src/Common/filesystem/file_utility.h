// File tests, sizes, whole-file replacement and copies on zero-terminated paths.
// Stateless; safe for concurrent use.
#pragma once

#include <cstddef>

namespace zu {
namespace filesystem {
namespace file_utility {

// A regular file (links followed).
bool is_file(const char* path);
bool is_file_exist(const char* path);
// Size of a regular file or a directory entry; -1 otherwise.
long long get_filesize(const char* path);
// Makes size bytes the whole content of path: they go into a new file beside it, which replaces path only once
// written and closed. False, with no new file left and an earlier file at path as it was, when a step fails.
bool write_file_replacing(const char* path, const void* data, size_t size);
// Copies the regular file from onto to in the same way (a new file beside to, renamed over it once whole), with
// from's permission bits; works across file systems. False, with to as it was, when a step fails.
bool copy_file_replacing(const char* from, const char* to);

}  // namespace file_utility
}  // namespace filesystem
}  // namespace zu
