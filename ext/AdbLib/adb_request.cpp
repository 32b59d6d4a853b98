// Query and streamed-service helpers of the command dispatcher.
#include "AdbLib/adb_request.h"
#include "AdbLib/adb_client.h"
#include "adb/adb_io.h"

#include <cstdio>
#include <unistd.h>

// Runs one request and hands its text to the caller: a query yields a complete reply that replaces
// the output, while a service is read as a stream.
int adb_query_command(const std::string& request, std::string& out, const char* serial)
{
    std::string reply;
    std::string error;
    if (!adb_query(request, &reply, &error, serial)) {
        adb_fail(error);
        return 1;
    }
    out = reply;
    return 0;
}

int adb_connect_command(const std::string& request, std::string& out, const char* serial)
{
    std::string error;
    int fd = adb_connect(request, serial, &error);
    if (fd < 0) {
        adb_fail(error);
        return 1;
    }
    unique_fd guard(fd);
    char buf[4096];
    ssize_t n;
    // Chunks are appended, so text already in out stays in front.
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        out.append(buf, static_cast<size_t>(n));
    return 0;
}
