// Starting the bundle's adb server with a readiness handshake on a pipe.
#include "AdbLib/adb_launch.h"
#include "AdbLib/adb_call.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"
#include "WriteLog.h"
#include "filesystem/bundle_utility.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Writes text and a decimal number with async-signal-safe calls only (used between fork and exec).
void InterChildReport(const char* text, long value)
{
    char digits[24];
    int i = sizeof(digits);
    bool negative = value < 0;
    unsigned long v = negative ? static_cast<unsigned long>(-value) : static_cast<unsigned long>(value);
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && i > 1);
    if (negative)
        digits[--i] = '-';
    ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
    ignored = write(STDERR_FILENO, digits + i, sizeof(digits) - i);
    (void)ignored;
}

// Grandchild of the caller: its own session, the pipe as standard error, no other inherited descriptor.
[[noreturn]] void InterExecServer(const char* path, int write_fd)
{
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd >= 0) {
        dup2(null_fd, STDIN_FILENO);
        dup2(null_fd, STDOUT_FILENO);
    }
    dup2(write_fd, STDERR_FILENO);
    close_range(3, ~0U, 0);
    char arg0[] = "adb", arg1[] = "fork-server", arg2[] = "server";
    char* argv[] = { arg0, arg1, arg2, nullptr };
    int rc = execve(path, argv, environ);
    int err = errno;
    InterChildReport("OOPS! execl returned ", rc);
    InterChildReport(", errno: ", err);
    ssize_t ignored = write(STDERR_FILENO, "\n", 1);
    (void)ignored;
    _exit(127);
}

// Reads up to three bytes until end of input or the time-out; the count read, or -1 with errno set.
ssize_t InterReadAck(int fd, char* buf)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kServerReadyTimeoutMs);
    size_t got = 0;
    while (got < 3) {
        int left = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left <= 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        pollfd pfd { fd, POLLIN, 0 };
        int rc = poll(&pfd, 1, left);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0)
            return -1;
        if (rc == 0)
            continue;
        ssize_t n = read(fd, buf + got, 3 - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

}  // namespace

std::string adb_server_program_path()
{
    return zu::filesystem::bundle_utility::get_resource_path(TAVRO_ADB_SERVER_PROGRAM);
}

int launch_server(const std::string& socket_spec)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        adb_fail_raw(android::base::StringPrintf("pipe failed in launch_server, errno: %d\n", errno));
        return -1;
    }
    unique_fd read_end(fds[0]);
    unique_fd write_end(fds[1]);
    std::string path = adb_server_program_path();
    if (path.empty()) {
        adb_fail("cannot find the bundle of the adb server program (see TAVRO_BUNDLE)");
        return -1;
    }
    // The host's standard output is its own; the start-up line goes to the log.
    CWriteLog::Get()->WriteAndroidLog(("path:" + path + "-------------").c_str());

    pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // The intermediate child leaves at once, so the server is adopted by init and never left a zombie.
        pid_t server = fork();
        if (server == 0)
            InterExecServer(path.c_str(), write_end.get());
        _exit(server < 0 ? 1 : 0);
    }
    write_end.reset();
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) { }

    char ack[3] = { 'A', 'B', 'C' };
    ssize_t n = InterReadAck(read_end.get(), ack);
    int read_errno = errno;
    read_end.reset();
    if (n < 0) {
        adb_fail_raw(android::base::StringPrintf("could not read ok from ADB Server, errno = %d\n", read_errno));
        return -1;
    }
    if (n != 3 || memcmp(ack, "OK\n", 3) != 0) {
        adb_fail_raw("ADB server didn't ACK\n");
        return -1;
    }
    return 0;
}

std::string adb_version()
{
    return android::base::StringPrintf("Android Debug Bridge version %d.%d.%d\nRevision %s\n", 1, 0, 37, "0");
}

int usage()
{
    help();
    return 1;
}
