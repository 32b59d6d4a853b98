// Exact reads and writes and the length-prefixed protocol strings of the adb host protocol.
#include "adb/adb_io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Moves exact byte counts over descriptors and frames strings as four hex digits followed by the
// text. The string functions build on the exact reads and writes, which resume after partial
// transfers and interrupts. Failure is a false return with the cause in errno; an early end of
// stream sets errno to 0, which tells it from a read error.
bool ReadFdExactly(int fd, void* buf, size_t len)
{
    char* p = static_cast<char*>(buf);
    while (len > 0) {
        ssize_t n = read(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = 0;
            return false;
        }
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteFdExactly(int fd, const void* buf, size_t len)
{
    const char* p = static_cast<const char*>(buf);
    while (len > 0) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error instead of a SIGPIPE, which by default
        // ends the process. Pipes and files are not sockets, so they fall back to write.
        ssize_t n = send(fd, p, len, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = write(fd, p, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // A non-blocking descriptor has no room: wait without a time limit until it can take
            // more, then retry from the same position.
            pollfd pfd { fd, POLLOUT, 0 };
            poll(&pfd, 1, -1);
            continue;
        }
        if (n <= 0)
            return false;
        p += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteFdExactly(int fd, const std::string& text) { return WriteFdExactly(fd, text.data(), text.size()); }

bool SendProtocolString(int fd, const std::string& text)
{
    if (text.size() > kMaxProtocolString) {
        errno = EMSGSIZE;
        return false;
    }
    // The fifth byte is for snprintf's NUL, which is not sent: "hello" goes out as "0005hello".
    char len[5];
    snprintf(len, sizeof(len), "%04x", static_cast<unsigned>(text.size()));
    return WriteFdExactly(fd, std::string(len, 4) + text);
}

bool ParseHexLength(const char* hex4, size_t* length)
{
    size_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const char c = hex4[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Each digit moves the earlier ones up four bits, so "001f" gives 1 * 16 + 15 = 31.
        value = value << 4 | static_cast<size_t>(digit);
    }
    *length = value;
    return true;
}

bool ReadProtocolString(int fd, std::string* text, std::string* error)
{
    char len_hex[5] = {};
    if (!ReadFdExactly(fd, len_hex, 4)) {
        *error = perror_str("protocol fault (couldn't read status length)");
        return false;
    }
    size_t len = 0;
    if (!ParseHexLength(len_hex, &len)) {
        // The read succeeded, so errno holds no cause yet; this gives perror_str one to print.
        errno = EBADMSG;
        *error = perror_str("protocol fault (couldn't read status length)");
        return false;
    }
    text->resize(len);
    if (len > 0 && !ReadFdExactly(fd, &(*text)[0], len)) {
        *error = perror_str("protocol fault (couldn't read status message)");
        return false;
    }
    return true;
}

// Succeeds only if the peer closes without sending anything more; a stray byte counts as failure
// with EINVAL.
bool ReadOrderlyShutdown(int fd)
{
    char c;
    ssize_t n;
    do {
        n = read(fd, &c, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 0)
        return true;
    if (n > 0)
        errno = EINVAL;
    return false;
}

std::string perror_str(const char* text)
{
    // Saved first, because building the string may change errno.
    int err = errno;
    return std::string(text) + ": " + strerror(err);
}

int adb_close(int fd)
{
    // Keeps the earlier error readable when a descriptor is closed on a failure path.
    int saved = errno;
    int rc = close(fd);
    errno = saved;
    return rc;
}
