// Connecting to a socket specification over TCP or a Unix-domain socket.
#include "adb/socket_spec.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Turns a textual socket specification into a connected stream descriptor, and tells whether a
// specification names this machine. The prefix picks the path: tcp text is split into host and
// port and then resolved, while Unix-domain names go straight into a socket address. The locality
// test uses the same tcp parser but opens no connection. Failures to connect return -1 with a
// message, and descriptors opened on the way are closed first.
const char* const kLocalKinds[] = { "local:", "localreserved:", "localabstract:", "localfilesystem:" };

// Compares text without resolving names, so another name or address of this machine does not count
// as local. The empty host belongs here because InterConnectTcp connects it to 127.0.0.1.
bool InterIsLocalHost(const std::string& host)
{
    return host.empty() || host == "localhost" || host == "127.0.0.1" || host == "::1" || host == "[::1]";
}

int InterConnectTcp(const std::string& host, int port, std::string* error)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    std::string name = host.empty() ? "127.0.0.1" : host;
    // getaddrinfo takes IPv6 addresses without brackets, so "[::1]" becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    int rc = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &res);
    if (rc != 0) {
        *error = android::base::StringPrintf("failed to resolve host: '%s': %s", name.c_str(), gai_strerror(rc));
        return -1;
    }
    int fd = -1;
    int last_errno = ECONNREFUSED;
    // Tries the resolved addresses, IPv4 or IPv6, in order and keeps the first that connects; if
    // none does, the caller sees the last failure.
    for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) {
            last_errno = errno;
            continue;
        }
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0)
            break;
        last_errno = errno;
        adb_close(fd);
        // Marks the attempt as failed, so that a closed descriptor is not returned when the list
        // ends here.
        fd = -1;
    }
    freeaddrinfo(res);
    if (fd < 0) {
        *error = strerror(last_errno);
        return -1;
    }
    int one = 1;
    // Turns off Nagle's algorithm, so small writes are not held back to be merged.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return fd;
}

int InterConnectUnix(const std::string& name, bool abstract, std::string* error)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // An abstract name starts after a zero byte, which addr already holds from its initialization.
    size_t offset = abstract ? 1 : 0;
    if (name.size() + offset >= sizeof(addr.sun_path)) {
        *error = "socket name too long";
        return -1;
    }
    memcpy(addr.sun_path + offset, name.data(), name.size());
    // Abstract names have no terminator, and each byte within the length counts as part of the
    // name, so the length must be exact. A path counts its NUL instead: "adb" adds 4 bytes either
    // way, as 1 + 3 or 3 + 1.
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name.size() + (abstract ? 0 : 1));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        *error = strerror(errno);
        if (fd >= 0)
            adb_close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool parse_tcp_socket_spec(const std::string& spec, std::string* host, int* port, std::string* error)
{
    if (!android::base::StartsWith(spec, "tcp:")) {
        *error = "specification is not tcp: " + spec;
        return false;
    }
    std::string rest = spec.substr(4);
    std::string port_text = rest;
    host->clear();
    // The last colon separates the port, so "[::1]:5555" gives host "[::1]" and port 5555; without
    // a colon the host stays empty.
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        *host = rest.substr(0, colon);
        port_text = rest.substr(colon + 1);
    }
    if (!android::base::ParseInt(port_text, port, 0, 65535)) {
        *error = "bad port number '" + port_text + "'";
        return false;
    }
    return true;
}

int socket_spec_connect(const std::string& spec, std::string* error)
{
    if (android::base::StartsWith(spec, "tcp:")) {
        std::string host;
        int port = 0;
        if (!parse_tcp_socket_spec(spec, &host, &port, error))
            return -1;
        return InterConnectTcp(host, port, error);
    }
    if (android::base::StartsWith(spec, "localabstract:"))
        return InterConnectUnix(spec.substr(strlen("localabstract:")), true, error);
    if (android::base::StartsWith(spec, "localfilesystem:"))
        return InterConnectUnix(spec.substr(strlen("localfilesystem:")), false, error);
    *error = "unknown socket specification '" + spec + "'";
    return -1;
}

bool is_local_socket_spec(const std::string& spec)
{
    for (const char* kind : kLocalKinds) {
        if (android::base::StartsWith(spec, kind))
            return true;
    }
    std::string host;
    int port = 0;
    std::string error;
    // A specification that is neither a listed local kind nor valid tcp counts as not local.
    if (!parse_tcp_socket_spec(spec, &host, &port, &error))
        return false;
    return InterIsLocalHost(host);
}
