// Small system wrappers of the adb host code.
#include "adb/sysdeps.h"

#include <fcntl.h>
#include <unistd.h>

#include "adb/adb_io.h"

int close_on_exec(int fd)
{
    const int flags = fcntl(fd, F_GETFD);
    return flags < 0 ? -1 : fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

namespace {

// The descriptor marked close-on-exec, or -1 (the descriptor closed) when it cannot be marked.
int InterMarked(int fd)
{
    if (fd >= 0 && close_on_exec(fd) != 0) {
        adb_close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Opened close-on-exec at once, so a program another thread starts meanwhile never inherits the descriptor.
int adb_open(const char* path, int options) { return InterMarked(open(path, options | O_CLOEXEC)); }

int adb_creat(const char* path, mode_t mode)
{
    return InterMarked(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
}

ssize_t adb_read(int fd, void* buf, size_t len) { return read(fd, buf, len); }

int adb_unlink(const char* path) { return unlink(path); }

int adb_poll(pollfd* fds, nfds_t count, int timeout) { return poll(fds, count, timeout); }
