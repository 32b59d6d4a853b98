// Entry of the bundle's adb server front: "adb fork-server server", readiness bytes on standard error.
#include "AdbFront.h"
#include "AdbLib/adb_words.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Real adb program: $TAVRO_REAL_ADB, else Debian's.
const char* const kRealAdbEnv = "TAVRO_REAL_ADB";
const char* const kRealAdbDefault = "/usr/bin/adb";

int InterPort()
{
    const char* text = getenv("ANDROID_ADB_SERVER_PORT");
    if (text == nullptr || *text == '\0')
        return TAVRO_ADB_DEFAULT_PORT;
    char* end = nullptr;
    long port = strtol(text, &end, 0);
    return (*end == '\0' && port > 0 && port < 65536) ? static_cast<int>(port) : -1;
}

}  // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    int port = InterPort();
    if (port < 0) {
        fprintf(stderr, "bad ANDROID_ADB_SERVER_PORT\n");
        return 1;
    }
    const char* real = getenv(kRealAdbEnv);
    CAdbFront front(real != nullptr && *real != '\0' ? real : kRealAdbDefault, port);
    if (!front.Start())
        return 1;
    // Ready: the three bytes the client waits for, then nothing more on the handshake pipe.
    ssize_t ignored = write(STDERR_FILENO, "OK\n", 3);
    (void)ignored;
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
        dup2(null_fd, STDERR_FILENO);
        close(null_fd);
    }
    return front.Run();
}
