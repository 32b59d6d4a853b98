// Connections to the adb server: status, transport switch, version check and server start.
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_front_socket.h"
#include "AdbLib/adb_launch.h"
#include "AdbLib/adb_words.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/socket_spec.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

using android::base::StringPrintf;

// Carries each adb request over its own connection to the adb server. adb_connect probes the
// server's version, starts or replaces the server when needed, then leaves the real request to
// _adb_connect, which connects, selects a device if the service needs one, sends the service name
// and reads the status. adb_command and adb_query build on that and read what follows. The server
// specification and transport type come from the calling thread's command state, so they are set
// before connecting; the serial is not kept there and is passed with each call. The reply timeout
// is shared by all threads.
void adb_set_transport(TransportType type, const char* serial) { adb_call_state().transport = type; }

void adb_get_transport(TransportType* type, const char** serial)
{
    if (type != nullptr)
        *type = adb_call_state().transport;
}

void adb_set_socket_spec(const char* spec) { adb_call_state().socket_spec = spec; }

bool adb_status(int fd, std::string* error)
{
    char buf[5] = {};
    if (!ReadFdExactly(fd, buf, 4)) {
        *error = perror_str("protocol fault (couldn't read status)");
        return false;
    }
    if (memcmp(buf, "OKAY", 4) == 0)
        return true;
    if (memcmp(buf, "FAIL", 4) != 0) {
        *error = StringPrintf("protocol fault (status %02x %02x %02x %02x?!)", buf[0] & 0xff, buf[1] & 0xff,
            buf[2] & 0xff, buf[3] & 0xff);
        return false;
    }
    // The server's reason and a failure to read it both end up in error, as the same string is
    // passed for both.
    ReadProtocolString(fd, error, error);
    return false;
}

// On failure fd is closed here, so the caller must not close it again; on success the same
// connection carries the service next. A serial outranks the thread's transport type.
int switch_socket_transport(int fd, const char* serial, std::string* error)
{
    std::string service;
    if (serial != nullptr) {
        service = std::string("host:transport:") + serial;
    } else {
        switch (adb_call_state().transport) {
        case kTransportUsb:
            service = "host:transport-usb";
            break;
        case kTransportLocal:
            service = "host:transport-local";
            break;
        case kTransportAny:
            service = "host:transport-any";
            break;
        case kTransportHost:
            return 0;
        default:
            service = "host:???";
            break;
        }
    }
    if (!SendProtocolString(fd, service)) {
        *error = perror_str("write failure during connection");
        adb_close(fd);
        return -1;
    }
    if (!adb_status(fd, error)) {
        adb_close(fd);
        return -1;
    }
    return 0;
}

namespace {

// The bundle's front for a local TCP server specification, by its local socket; else the specification itself.
int InterConnectServer(const std::string& spec, std::string* reason)
{
    std::string host, ignored;
    int port = 0;
    if (is_local_socket_spec(spec) && parse_tcp_socket_spec(spec, &host, &port, &ignored)) {
        // The local socket is only a shortcut: its error is discarded and the attempt below
        // decides the outcome. Port 5037 under user id 1000 gives
        // localabstract:tavro-adb-1000-5037.
        int fd = socket_spec_connect("localabstract:" + AdbFrontSocketName(port), &ignored);
        if (fd >= 0)
            return fd;
    }
    return socket_spec_connect(spec, reason);
}

std::atomic<int> gReplyTimeoutMs { kAdbReplyTimeoutMs };

}  // namespace

void adb_set_reply_timeout_ms(int milliseconds) { gReplyTimeoutMs = milliseconds; }

void adb_reply_deadline(int fd, bool bounded)
{
    // 1500 ms becomes 1 second and 500000 microseconds. A zero time, used when not bounded, means
    // no limit to this socket option. The limit applies to each receive, not to a whole reply.
    const int ms = bounded ? gReplyTimeoutMs.load() : 0;
    const timeval wait { ms / 1000, (ms % 1000) * 1000 };
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
}

// Returns a descriptor the caller owns, or a result below zero. kAdbNoServer is kept for a failed
// connect alone, because adb_connect takes it as the sign to start a server.
int _adb_connect(const std::string& service, const char* serial, std::string* error)
{
    if (service.empty() || service.size() > kMaxServiceLength) {
        *error = StringPrintf("bad service name length (%zd)", static_cast<ssize_t>(service.size()));
        return kAdbConnectFailed;
    }
    const std::string& spec = adb_call_state().socket_spec;
    std::string reason;
    int fd = InterConnectServer(spec, &reason);
    if (fd < 0) {
        *error = StringPrintf("cannot connect to daemon at %s: %s", spec.c_str(), reason.c_str());
        return kAdbNoServer;
    }
    // A wait for a device has its status only once the device is there.
    const bool bounded = service.find("wait-for-") == std::string::npos;
    adb_reply_deadline(fd, bounded);
    // Services starting with "host" go straight to the server; others, such as "shell:", need the
    // connection switched to a device first. When the switch fails it has already closed fd.
    if ((!android::base::StartsWith(service, "host") || service == "host:reconnect")
        && switch_socket_transport(fd, serial, error) != 0)
        return kAdbConnectFailed;
    if (!SendProtocolString(fd, service)) {
        *error = perror_str("write failure during connection");
        adb_close(fd);
        return kAdbConnectFailed;
    }
    if (service != "reconnect" && !adb_status(fd, error)) {
        adb_close(fd);
        return kAdbConnectFailed;
    }
    // The status has come, so the limit is lifted: a shell may stay silent for longer than the
    // timeout.
    if (bounded)
        adb_reply_deadline(fd, false);
    return fd;
}

namespace {

// The running server's version: 0 or more, or a connection result below zero with error set.
int InterServerVersion(std::string* error)
{
    // Must use _adb_connect: adb_connect calls this function and would recurse without end.
    int fd = _adb_connect("host:version", nullptr, error);
    if (fd == kAdbNoServer)
        return kAdbNoServer;
    // A server that answers but does not know the query counts as version 36, so adb_connect can
    // compare it like any other version instead of giving up.
    if (fd < 0)
        return *error == "unknown host service" ? 36 : kAdbConnectFailed;
    unique_fd guard(fd);
    // _adb_connect removed the limit once the status came, yet the version text is still to be
    // read.
    adb_reply_deadline(fd, true);
    std::string reply;
    if (!ReadProtocolString(fd, &reply, error))
        return kAdbConnectFailed;
    ReadOrderlyShutdown(fd);
    unsigned version = 0;
    // sscanf alone would accept "1g00" as 1, so all four characters must also be hex digits.
    // "0029" reads as 41.
    if (reply.size() < 4 || sscanf(reply.substr(0, 4).c_str(), "%04x", &version) != 1
        || reply.substr(0, 4).find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        *error = "cannot parse version string: " + reply;
        return kAdbConnectFailed;
    }
    return static_cast<int>(version);
}

}  // namespace

int adb_kill_server(std::string* error)
{
    int fd = _adb_connect("host:kill", nullptr, error);
    if (fd < 0)
        return fd;
    // The limit is set again so that a server that keeps the connection open does not block the
    // read for good. What that read finds is ignored: 0 means the request was accepted.
    adb_reply_deadline(fd, true);
    ReadOrderlyShutdown(fd);
    adb_close(fd);
    return 0;
}

bool adb_server_socket_spec(
    const char* socket_text, const char* host, const char* port_text, std::string* spec, std::string* message)
{
    if (socket_text != nullptr) {
        *spec = socket_text;
        return true;
    }
    int port = TAVRO_ADB_DEFAULT_PORT;
    if (port_text != nullptr && *port_text != '\0' && !android::base::ParseInt(port_text, &port, 1, 65535)) {
        *message = android::base::StringPrintf("adb: Env var ANDROID_ADB_SERVER_PORT must be a positive number "
                                               "less than 65535. Got \"%s\"\n",
            port_text);
        return false;
    }
    *spec = host != nullptr ? android::base::StringPrintf("tcp:%s:%d", host, port)
                            : android::base::StringPrintf("tcp:%d", port);
    return true;
}

bool adb_environment_socket_spec(std::string* spec, std::string* message)
{
    return adb_server_socket_spec(getenv("ADB_SERVER_SOCKET"), getenv("ANDROID_ADB_SERVER_ADDRESS"),
        getenv("ANDROID_ADB_SERVER_PORT"), spec, message);
}

int adb_connect(const std::string& service, const char* serial, std::string* error)
{
    const std::string spec = adb_call_state().socket_spec;
    int version = InterServerVersion(error);
    // A server can be started only on this machine, so a remote one that cannot be reached ends
    // the call; error still holds the reason from the probe.
    if (version == kAdbNoServer && !is_local_socket_spec(spec)) {
        adb_fail_raw("** Cannot start server on remote host\n");
        return kAdbNoServer;
    }
    if (version == kAdbConnectFailed)
        return kAdbConnectFailed;
    bool start = version == kAdbNoServer;
    if (start) {
        adb_notice("* daemon not running. starting it now at " + spec + " *\n");
    } else if (version != TAVRO_ADB_SERVER_VERSION) {
        adb_notice(android::base::StringPrintf(
            "adb server version (%d) doesn't match this client (%d); killing...\n", version, TAVRO_ADB_SERVER_VERSION));
        std::string kill_error;
        if (adb_kill_server(&kill_error) < 0)
            fprintf(stderr, "error: %s\n", kill_error.c_str());
        usleep(2000);
        start = true;
    }
    if (start) {
        if (launch_server(spec) != 0) {
            adb_fail_raw("* failed to start daemon *\n");
            *error = "cannot connect to daemon";
            return kAdbConnectFailed;
        }
        adb_notice("* daemon started successfully *\n");
        usleep(3000);
    }
    // This service is done once the server runs, and it is not sent. The 0 means success and is no
    // descriptor to read or close.
    if (service == "host:start-server")
        return 0;
    int fd = _adb_connect(service, serial, error);
    if (fd == kAdbNoServer)
        adb_fail_raw("** daemon still not running\n");
    return fd;
}

bool adb_command(const std::string& service, const char* serial)
{
    std::string error;
    int fd = adb_connect(service, serial, &error);
    if (fd < 0) {
        adb_fail(error);
        return false;
    }
    unique_fd guard(fd);
    // This is the second status: _adb_connect read the one that accepted the service, and this one
    // tells how the command ended. It has no time limit.
    if (!adb_status(fd, &error)) {
        adb_fail(error);
        return false;
    }
    ReadOrderlyShutdown(fd);
    return true;
}

bool adb_query(const std::string& service, std::string* result, std::string* error, const char* serial)
{
    int fd = adb_connect(service, serial, error);
    if (fd < 0)
        return false;
    unique_fd guard(fd);
    adb_reply_deadline(fd, true);
    std::string reply;
    if (!ReadProtocolString(fd, &reply, error))
        return false;
    ReadOrderlyShutdown(fd);
    *result = std::move(reply);
    return true;
}

std::string format_host_command(const char* command, TransportType type, const char* serial)
{
    // A serial outranks the type: "features" becomes host-serial:ABC:features with serial ABC,
    // host-usb:features for USB without one, and host:features for the any and host types.
    if (serial != nullptr)
        return StringPrintf("host-serial:%s:%s", serial, command);
    const char* prefix = "host";
    if (type == kTransportUsb)
        prefix = "host-usb";
    else if (type == kTransportLocal)
        prefix = "host-local";
    return StringPrintf("%s:%s", prefix, command);
}

bool adb_get_feature_set(FeatureSet* features, std::string* error, const char* serial)
{
    std::string reply;
    if (adb_query(format_host_command("features", adb_call_state().transport, serial), &reply, error, serial)) {
        *features = StringToFeatureSet(reply);
        return true;
    }
    features->clear();
    return false;
}

unsigned split_string(const std::string& text, const char* delimiter, std::vector<std::string>* pieces, bool keep_empty)
{
    // This early return leaves pieces as it was, so a caller that reuses the vector must go by the
    // count.
    if (text.empty() || delimiter == nullptr || *delimiter == '\0')
        return 0;
    pieces->clear();
    const std::string delim(delimiter);
    size_t pos = 0;
    // With "," the text "a,,b," gives 3 pieces if keep_empty is set (a, empty, b) and 2 if not;
    // the trailing delimiter adds none.
    while (pos < text.size()) {
        size_t found = text.find(delim, pos);
        if (found == std::string::npos) {
            pieces->push_back(text.substr(pos));
            break;
        }
        if (found > pos)
            pieces->push_back(text.substr(pos, found - pos));
        else if (keep_empty)
            pieces->push_back(std::string());
        pos = found + delim.size();
    }
    return static_cast<unsigned>(pieces->size());
}

bool wait_for_device(const char* service, TransportType type, const char* serial)
{
    std::vector<std::string> parts = android::base::Split(service, "-");
    if (parts.size() < 3 || parts.size() > 4) {
        adb_fail_raw(StringPrintf("adb: couldn't parse 'wait-for' command: %s\n", service));
        return false;
    }
    // "wait-for-device" has three parts and gets the type put in at index 2, making
    // "wait-for-usb-device" for USB.
    if (parts.size() == 3) {
        const char* kind = type == kTransportUsb ? "usb" : type == kTransportLocal ? "local" : "any";
        parts.insert(parts.begin() + 2, kind);
    }
    // Taken after the insert, which may move the elements and would leave an earlier reference
    // dangling.
    const std::string& kind = parts[2];
    if (kind != "any" && kind != "local" && kind != "usb") {
        adb_fail_raw(StringPrintf("adb: unknown type %s; expected 'any', 'local', or 'usb'\n", kind.c_str()));
        return false;
    }
    const std::string& state = parts[3];
    if (state != "any" && state != "bootloader" && state != "device" && state != "recovery" && state != "sideload") {
        adb_fail_raw(StringPrintf("adb: unknown state %s; expected 'any', 'bootloader', 'device', 'recovery', "
                                  "or 'sideload'\n",
            state.c_str()));
        return false;
    }
    std::string command = android::base::Join(parts, "-");
    return adb_command(format_host_command(command.c_str(), type, serial), serial);
}
