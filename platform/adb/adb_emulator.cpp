// Talking to an emulator's console port on the loopback interface.
#include "adb/adb_emulator.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/socket_spec.h"

#include <cstdio>
#include <unistd.h>

// Takes the port from a serial such as "emulator-5554", connects to "tcp:5554", sends one command
// line and gathers whatever comes back. A missing serial, another prefix or a port outside 1 to
// 65535 fails before any connection is made.
int adb_send_emulator_command(int argc, const char** argv, const char* serial, std::string& out)
{
    int port = 0;
    const std::string prefix = "emulator-";
    if (serial == nullptr || !android::base::StartsWith(serial, prefix)
        || !android::base::ParseInt(std::string(serial).substr(prefix.size()), &port, 1, 65535)) {
        fprintf(stderr, "error: no emulator specified\n");
        return 1;
    }
    std::string error;
    unique_fd fd(socket_spec_connect("tcp:" + std::to_string(port), &error));
    if (fd.get() < 0) {
        fprintf(stderr, "error: could not connect to emulator console on port %d: %s\n", port, error.c_str());
        return 1;
    }
    std::string command;
    for (int i = 1; i < argc; ++i)
        command += (i > 1 ? " " : "") + std::string(argv[i]);
    // The added quit asks the console to end the session; the loop below reads until the stream
    // closes, so without it the read could wait indefinitely.
    if (!WriteFdExactly(fd.get(), command + "\r\nquit\r\n"))
        return 1;
    char buf[1024];
    ssize_t n;
    while ((n = read(fd.get(), buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    return 0;
}
