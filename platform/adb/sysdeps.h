// Small system wrappers of the adb host code: descriptors opened close-on-exec, reads, removals, polls.
#pragma once

#include <poll.h>
#include <sys/types.h>

// Sets the close-on-exec flag; 0, or -1 with errno.
int close_on_exec(int fd);
// open, then close-on-exec; -1 on failure.
int adb_open(const char* path, int options);
// Creates (or truncates) path with the given permissions, then close-on-exec; -1 on failure.
int adb_creat(const char* path, mode_t mode);
ssize_t adb_read(int fd, void* buf, size_t len);
int adb_unlink(const char* path);
int adb_poll(pollfd* fds, nfds_t count, int timeout);
