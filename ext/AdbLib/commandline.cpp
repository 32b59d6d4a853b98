// Command words of the adb client and the global options in front of them.
#include "AdbLib/commandline.h"
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_launch.h"
#include "AdbLib/adb_product.h"
#include "AdbLib/adb_request.h"
#include "AdbLib/adb_shell.h"
#include "AdbLib/adb_words.h"
#include "AdbLib/device_commands.h"
#include "AdbLib/device_services.h"
#include "adb/adb_auth.h"
#include "adb/adb_emulator.h"
#include "adb/adb_forward.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

using android::base::StartsWith;
using android::base::StringPrintf;

namespace {

// The server socket specification field holds at most this many characters.
constexpr size_t kMaxSocketSpec = 199;

// Shared by the whole process, unlike CallOptions, hence atomic: calls may run concurrently.
// Nothing sets it back to false, so one call with -a is seen by each later adb_listen_all().
std::atomic<bool> g_listen_all { false };

// Options of a single call, kept on the stack of adb_commandline. The three server pointers refer
// to argv or stay null, so argv must remain valid while they are used.
struct CallOptions {
    TransportType transport = kTransportAny;
    std::string serial;
    // Kept apart from the string because an empty serial given after -s still counts as given, and
    // then suppresses the ANDROID_SERIAL lookup.
    bool has_serial = false;
    const char* server_host = nullptr;
    const char* server_port = nullptr;
    const char* server_socket = nullptr;
};

// Reads the global options; the index of the command word, or -1 after a usage error (result in *result).
int InterReadOptions(int argc, const char** argv, CallOptions* opt, int* result)
{
    int i = 0;
    // Accepts both spellings of an option value: "-P5038" yields the text after the prefix, "-P
    // 5038" yields the next word. It captures i by reference, so taking the next word also moves
    // the loop past it. Null means the value is absent.
    auto value_of = [&](const char* word, size_t prefix) -> const char* {
        if (word[prefix] != '\0')
            return word + prefix;
        return i + 1 < argc ? argv[++i] : nullptr;
    };
    for (; i < argc; ++i) {
        const char* w = argv[i];
        // These words are skipped rather than treated as commands, so options and the real command
        // word may still follow them.
        if (strcmp(w, "server") == 0 || strcmp(w, "nodaemon") == 0 || strcmp(w, "fork-server") == 0)
            continue;
        if (strcmp(w, "--reply-fd") == 0) {
            if (i + 1 >= argc) {
                *result = usage();
                return -1;
            }
            const char* fd_text = argv[++i];
            // The descriptor is only checked, not kept. Text that is no number becomes 0 through
            // atoi and is refused along with the other standard streams.
            if (!_is_valid_ack_reply_fd(atoi(fd_text))) {
                adb_fail_raw(StringPrintf("adb: invalid reply fd \"%s\"\n", fd_text));
                *result = usage();
                return -1;
            }
        } else if (StartsWith(w, "-p")) {
            const char* name = value_of(w, 2);
            if (name == nullptr) {
                *result = usage();
                return -1;
            }
            // An empty result means the name could not be resolved. A resolved path replaces the
            // one adb_commandline took from ANDROID_PRODUCT_OUT.
            std::string path = find_product_out_path(name);
            if (path.empty()) {
                adb_fail_raw(StringPrintf("adb: could not resolve \"-p %s\"\n", name));
                *result = usage();
                return -1;
            }
            set_product_out_path(path);
        } else if (StartsWith(w, "-s")) {
            // An attached serial is accepted only when it starts with a digit: "-s0123" gives
            // "0123", while "-s emulator-5554" takes the next word. A form like "-sabc" ends in
            // the usage text.
            if (w[2] >= '0' && w[2] <= '9') {
                opt->serial = w + 2;
            } else if (w[2] == '\0' && i + 1 < argc) {
                opt->serial = argv[++i];
            } else {
                *result = usage();
                return -1;
            }
            opt->has_serial = true;
        } else if (strcmp(w, "-d") == 0) {
            // This and -e write the same field, so the later of the two on the command line wins.
            opt->transport = kTransportUsb;
        } else if (strcmp(w, "-e") == 0) {
            opt->transport = kTransportLocal;
        } else if (strcmp(w, "-a") == 0) {
            g_listen_all = true;
        } else if (StartsWith(w, "-H") || StartsWith(w, "-P")) {
            const char* value = value_of(w, 2);
            if (value == nullptr) {
                *result = usage();
                return -1;
            }
            (w[1] == 'H' ? opt->server_host : opt->server_port) = value;
        } else if (strcmp(w, "-L") == 0) {
            if (i + 1 >= argc) {
                *result = usage();
                return -1;
            }
            opt->server_socket = argv[++i];
        } else {
            // The first word that is no global option ends the scan, even if it starts with a
            // dash. Whatever follows belongs to the command, so in "shell -s" the -s is not read
            // here.
            break;
        }
    }
    // Equals argc when only options were given; the caller has to test for that before it touches
    // argv[first].
    return i;
}

// The server socket specification of the call; false after reporting why there is none.
bool InterSocketSpec(const CallOptions& opt, std::string* spec)
{
    // -L carries a complete specification, while -H and -P carry its parts, so a mixture has no
    // single meaning and is refused before anything is built.
    if (opt.server_socket != nullptr && (opt.server_host != nullptr || opt.server_port != nullptr)) {
        adb_fail_raw("adb: -L is incompatible with -H or -P\n");
        return false;
    }
    std::string message;
    // One explicit option is enough to take the first path, where a missing host or port is filled
    // from its environment variable. With "-P 5038" alone, the host comes from
    // ANDROID_ADB_SERVER_ADDRESS, or is null if that is unset.
    const bool named = opt.server_socket != nullptr || opt.server_host != nullptr || opt.server_port != nullptr;
    const bool made = named ? adb_server_socket_spec(opt.server_socket,
                          opt.server_host ? opt.server_host : getenv("ANDROID_ADB_SERVER_ADDRESS"),
                          opt.server_port ? opt.server_port : getenv("ANDROID_ADB_SERVER_PORT"), spec, &message)
                            : adb_environment_socket_spec(spec, &message);
    if (!made) {
        adb_fail_raw(message);
        return false;
    }
    // Refused rather than cut off, since a shortened specification could name another address: 199
    // characters pass, 200 do not.
    if (spec->size() > kMaxSocketSpec) {
        adb_fail("failed to allocate server socket specification");
        return false;
    }
    return true;
}

// Serves several words by placing argv[0] into the request: "devices" becomes "host:devices" and
// "devices -l" becomes "host:devices-l". No serial is passed because the question goes to the
// server, not to a device.
int InterDevices(int argc, const char** argv, std::string& out)
{
    if (argc > 2 || (argc == 2 && strcmp(argv[1], "-l") != 0)) {
        adb_fail_raw("Usage: adb devices [-l]\n");
        return 1;
    }
    std::string request = std::string("host:") + argv[0] + (argc == 2 ? "-l" : "");
    return adb_query_command(request, out, nullptr);
}

int InterKillServer()
{
    std::string error;
    const int result = adb_kill_server(&error);
    // Tested ahead of the general failure check, so that finding no server counts as success: the
    // wanted state already holds.
    if (result == kAdbNoServer) {
        fprintf(stderr, "* server not running *\n");
        return 0;
    }
    if (result < 0) {
        adb_fail(error);
        return 1;
    }
    return 0;
}

// Builds one request string from prefix, verb and endpoints, then runs it. For serial abc,
// "forward tcp:5000 tcp:6000" becomes "host-serial:abc:forward:tcp:5000;tcp:6000". Listing leaves
// early through adb_query_command, because its reply is text for out.
int InterForward(int argc, const char** argv, const char* serial, TransportType transport, std::string& out)
{
    if (argc < 2)
        return usage();
    bool reverse = strcmp(argv[0], "reverse") == 0;
    std::string prefix;
    // The reverse test comes first because such a request carries no device choice in its text;
    // the device is picked by the serial handed to adb_connect. For forward, a serial takes
    // precedence over the transport.
    if (reverse)
        prefix = "reverse";
    else if (serial != nullptr)
        prefix = std::string("host-serial:") + serial;
    else
        prefix = transport == kTransportUsb ? "host-usb" : transport == kTransportLocal ? "host-local" : "host";

    const std::string first = argv[1];
    std::string request;
    std::string error;
    if (first == "--list") {
        return argc == 2 ? adb_query_command(prefix + ":list-forward", out, serial) : usage();
    } else if (first == "--remove-all") {
        if (argc != 2)
            return usage();
        request = prefix + ":killforward-all";
    } else if (first == "--remove") {
        if (argc != 3)
            return usage();
        request = prefix + ":killforward:" + argv[2];
    } else if (first == "--no-rebind") {
        if (argc != 4)
            return usage();
        // Both endpoints are checked before connecting, so a malformed pair is reported without
        // contacting the server.
        if (!forward_targets_are_valid(argv[2], argv[3], &error)) {
            adb_fail(error);
            return 1;
        }
        request = prefix + ":forward:norebind:" + argv[2] + ";" + argv[3];
    } else {
        if (argc != 3)
            return usage();
        if (!forward_targets_are_valid(argv[1], argv[2], &error)) {
            adb_fail(error);
            return 1;
        }
        request = prefix + ":forward:" + argv[1] + ";" + argv[2];
    }

    int fd = adb_connect(request, serial, &error);
    if (fd < 0) {
        adb_fail(error);
        return 1;
    }
    // From here each return closes the connection through the guard; fd itself stays usable for
    // the reads below.
    unique_fd guard(fd);
    // An open connection does not yet mean the request was carried out, so the status is read as
    // well before success is assumed.
    if (!adb_status(fd, &error)) {
        adb_fail(error);
        return 1;
    }
    std::string chosen;
    // A reply is optional. It matters when the other side chose the port, as with tcp:0; a failed
    // read or empty text prints nothing and is not an error.
    if (ReadProtocolString(fd, &chosen, &error) && !chosen.empty())
        adb_output(chosen + "\n");
    ReadOrderlyShutdown(fd);
    return 0;
}

int InterFeatures(const char* serial)
{
    FeatureSet features;
    std::string error;
    if (!adb_get_feature_set(&features, &error, serial)) {
        adb_fail(error);
        return 1;
    }
    for (const std::string& name : features) {
        // Not each reported name is printed: CanUseFeature decides, so the list shows what is
        // usable with this device.
        if (CanUseFeature(features, name))
            adb_output(name + "\n");
    }
    return 0;
}

int InterReconnect(int argc, const char** argv, const char* serial, std::string& out)
{
    if (argc == 1)
        return adb_query_command("host:reconnect", out, serial);
    // Unlike the other two forms, this request has no "host:" prefix and so goes to the device
    // itself. The connection is closed without reading a reply.
    if (argc == 2 && strcmp(argv[1], "device") == 0) {
        std::string error;
        int fd = adb_connect("reconnect", serial, &error);
        if (fd >= 0)
            adb_close(fd);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "offline") == 0)
        return adb_query_command("host:reconnect-offline", out, serial);
    return usage();
}

// Compares the word with each group in turn and falls through to adb_device_command for the rest.
// Arguments start at argv[1]; the caller guarantees that argv[0] exists.
int InterDispatch(int argc, const char** argv, const char* serial, TransportType transport, std::string& out)
{
    const std::string word = argv[0];
    if (word == "devices" || word == TAVRO_ADB_IDENTITY_WORD || word == TAVRO_ADB_CLOSE_WORD)
        return InterDevices(argc, argv, out);
    if (word == "connect") {
        if (argc != 2) {
            adb_fail_raw("Usage: adb connect <host>[:<port>]\n");
            return 1;
        }
        return adb_query_command(std::string("host:connect:") + argv[1], out, nullptr);
    }
    if (word == "disconnect") {
        if (argc > 2) {
            adb_fail_raw("Usage: adb disconnect [<host>[:<port>]]\n");
            return 1;
        }
        // Without an argument the request is the bare "host:disconnect:", which names no target.
        return adb_query_command(std::string("host:disconnect:") + (argc == 2 ? argv[1] : ""), out, nullptr);
    }
    if (word == "emu")
        return adb_send_emulator_command(argc, argv, serial, out);
    if (word == "shell")
        return adb_shell(argc, argv, out, serial);
    if (word == "kill-server")
        return InterKillServer();
    // Without a port this condition fails, no later branch knows the word, and the call ends in
    // the usage text.
    if (word == "tcpip" && argc > 1)
        return adb_connect_command(std::string("tcpip:") + argv[1], out, serial);
    if (word == "remount" || word == "reboot" || word == "reboot-bootloader" || word == "usb"
        || word == "disable-verity" || word == "enable-verity") {
        // The colon is sent even without an argument: "reboot" gives "reboot:", "reboot recovery"
        // gives "reboot:recovery". The word reboot-bootloader is a shorthand whose own arguments
        // are ignored.
        std::string service
            = word == "reboot-bootloader" ? "reboot:bootloader" : word + ":" + (argc > 1 ? argv[1] : "");
        return adb_connect_command(service, out, serial);
    }
    if (word == "forward" || word == "reverse")
        return InterForward(argc, argv, serial, transport, out);
    if (word == "get-state" || word == "get-serialno" || word == "get-devpath")
        return adb_query_command(format_host_command(word.c_str(), transport, serial), out, serial);
    if (word == "start-server") {
        std::string error;
        int rc = adb_connect("host:start-server", serial, &error);
        if (rc < 0)
            adb_fail(error);
        // A negative connect result is handed on unchanged; other values are folded to 0, so they
        // cannot look like an error code.
        return rc < 0 ? rc : 0;
    }
    if (word == "keygen")
        return argc > 1 ? adb_auth_keygen(argv[1]) : usage();
    if (word == "jdwp" || word == "track-jdwp")
        return adb_connect_command(word, out, serial);
    if (word == "track-devices")
        return adb_connect_command("host:track-devices", out, serial);
    if (word == "help" || word == "/?") {
        help();
        return 0;
    }
    if (word == "version") {
        adb_output(adb_version());
        return 0;
    }
    if (word == "features")
        return InterFeatures(serial);
    if (word == "reconnect")
        return InterReconnect(argc, argv, serial, out);
    int result = 1;
    // A true return only says that the word was known; success or failure is in result. An unknown
    // word leads to the usage text.
    if (adb_device_command(argc, argv, serial, transport, out, &result))
        return result;
    return usage();
}

}  // namespace

bool adb_listen_all() { return g_listen_all; }

int adb_commandline(int argc, const char** argv, std::string& out)
{
    // Must come first: option parsing and the socket checks can already report failures, and these
    // have to reach out.
    AdbCallScope scope(&out);
    // Set before the options are read, so that a -p on the command line overrides the environment.
    if (const char* product = getenv("ANDROID_PRODUCT_OUT"))
        set_product_out_path(product);

    CallOptions opt;
    int result = 1;
    int first = InterReadOptions(argc, argv, &opt, &result);
    if (first < 0)
        return result;
    std::string spec;
    if (!InterSocketSpec(opt, &spec))
        return 1;
    // Has to precede wait_for_device and the dispatch, which contact the server of this call.
    adb_set_socket_spec(spec.c_str());
    // The environment serial is a last resort: -s, -d or -e each keep it from being read, so an
    // explicit choice is not narrowed by it.
    if (opt.transport == kTransportAny && !opt.has_serial) {
        if (const char* env_serial = getenv("ANDROID_SERIAL")) {
            opt.serial = env_serial;
            opt.has_serial = true;
        }
    }
    // Points into opt.serial, so it is taken only after the last assignment to that string and is
    // valid until this function returns.
    const char* serial = opt.has_serial ? opt.serial.c_str() : nullptr;
    adb_set_transport(opt.transport, serial);
    if (first >= argc)
        return usage();

    argc -= first;
    argv += first;
    if (StartsWith(argv[0], "wait-for-")) {
        // Waiting can be a command of its own or a prefix. "wait-for-device shell ls" waits, then
        // drops the first word and dispatches "shell ls" with argc 2; alone it ends with 0.
        if (!wait_for_device(argv[0], opt.transport, serial))
            return 1;
        if (argc == 1)
            return 0;
        --argc;
        ++argv;
    }
    return InterDispatch(argc, argv, serial, opt.transport, out);
}
