// "install", "install-multiple" and "uninstall": push and package manager, or an installer session.
#include "AdbLib/adb_install.h"
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_shell.h"
#include "AdbLib/file_sync_client.h"
#include "AdbLib/stdin_raw.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"
#include "adb/sysdeps.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using android::base::EndsWithIgnoreCase;
using android::base::StringPrintf;

namespace {

// Installs and removes packages in two ways. The single-file path pushes the apk to the device,
// runs pm on the pushed copy and then deletes that copy. The multi-file path creates an installer
// session, streams each file into it over a connection of its own, and finally commits the session
// or, after a failed write, abandons it. Each session step is judged by its reply text, and the
// session number taken from the create reply ties the later steps together.
constexpr size_t kCopyBufferSize = 32 * 1024;

bool InterIsApk(const char* word) { return EndsWithIgnoreCase(word, ".apk"); }

// Picks between "exec:pm" and "exec:cmd package". When the feature list cannot be read the pm form
// is used, and a device that is really out of reach then fails at the create request.
bool _use_legacy_install(const char* serial)
{
    FeatureSet features;
    std::string error;
    if (!adb_get_feature_set(&features, &error, serial)) {
        fprintf(stderr, "error: %s\n", error.c_str());
        return true;
    }
    return !CanUseFeature(features, kFeatureCmd);
}

// Gathers the reply across short reads until the service closes or 1023 bytes have arrived. A read
// error ends it too, so the caller may get a partial or empty string, which then does not count as
// success.
std::string read_status_line(int fd)
{
    char buf[kInstallStatusSize];
    size_t len = 0;
    while (len < sizeof(buf) - 1) {
        ssize_t n = adb_read(fd, buf + len, sizeof(buf) - 1 - len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        len += static_cast<size_t>(n);
    }
    return std::string(buf, len);
}

// The status text of one installer request; false with *error when the service cannot be opened.
bool InterInstallerRequest(
    const std::string& request, const char* serial, int data_fd, std::string* status, std::string* error)
{
    int fd = adb_connect(request, serial, error);
    if (fd < 0)
        return false;
    // The guard closes the connection on return, so every request needs a new one.
    unique_fd guard(fd);
    if (data_fd >= 0)
        copy_to_file(data_fd, fd);
    *status = read_status_line(fd);
    return true;
}

// A status shorter than seven characters, the empty one included, compares unequal instead of
// throwing.
bool InterIsSuccess(const std::string& status) { return status.compare(0, 7, "Success") == 0; }

// The number in the last "[...]" of a create status; -1 when there is none.
int InterSessionId(const std::string& status)
{
    // Searching back from the last "]" skips earlier brackets. In "Success [42]" close is 11 and
    // open is 8, so the two characters from index 9 give 42.
    size_t close = status.rfind(']');
    size_t open = close == std::string::npos ? std::string::npos : status.rfind('[', close);
    if (open == std::string::npos)
        return -1;
    std::string digits = status.substr(open + 1, close - open - 1);
    int id = -1;
    // Zero is a valid session number; a sign that makes the number negative, other text or an
    // overflow gives -1.
    if (!android::base::ParseInt(digits, &id, 0, INT32_MAX))
        return -1;
    return id;
}

}  // namespace

void copy_to_file(int src, int dest)
{
    std::vector<char> buf(kCopyBufferSize);
    // Prologue and epilogue get the same descriptor pair. The loop below leaves only through
    // break, so the epilogue runs after errors as well.
    stdinout_raw_prologue(src, dest);
    while (true) {
        ssize_t n = adb_read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Nothing is reported when a write fails; the copy just stops, and an installer request
        // learns the outcome from the status it reads next.
        if (dest == STDOUT_FILENO)
            adb_output(buf.data(), static_cast<size_t>(n));
        else if (!WriteFdExactly(dest, buf.data(), static_cast<size_t>(n)))
            break;
    }
    stdinout_raw_epilogue(src, dest);
}

int pm_command(TransportType transport, const char* serial, int argc, const char** argv, std::string& out)
{
    std::string cmd = "pm";
    // argv[0] is the pm subcommand itself, such as "uninstall". Words are escaped one by one, so a
    // space inside a word does not split it.
    for (int i = 0; i < argc; ++i)
        cmd += " " + escape_arg(argv[i]);
    return send_shell_command(transport, serial, cmd, false, out);
}

int delete_file(TransportType transport, const char* serial, const std::string& filename, std::string& out)
{
    return send_shell_command(transport, serial, "rm -f " + escape_arg(filename), false, out);
}

int install_app_legacy(TransportType transport, const char* serial, int argc, const char** argv, std::string& out)
{
    const char* where = DATA_DEST;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-s") == 0)
            where = SD_DEST;
    }
    // Only the last apk word is pushed and replaced; any earlier one reaches pm unchanged.
    int last_apk = -1;
    for (int i = argc - 1; i >= 0; --i) {
        if (InterIsApk(argv[i])) {
            last_apk = i;
            break;
        }
    }
    if (last_apk == -1) {
        adb_fail_raw("No APK file on command line\n");
        return 1;
    }

    const char* apk_file = argv[last_apk];
    // With the default pattern, "out/app.apk" becomes "/data/local/tmp/app.apk".
    std::string apk_dest = StringPrintf(where, adb_basename(apk_file).c_str());
    int result = -1;
    if (do_sync_push({ apk_file }, apk_dest.c_str(), serial)) {
        // The copied array holds pointers only, so apk_dest must stay alive and unmodified until
        // pm_command returns.
        std::vector<const char*> words(argv, argv + argc);
        words[last_apk] = apk_dest.c_str();
        result = pm_command(transport, serial, argc, words.data(), out);
    }
    // Runs after a failed push too, which clears a partly written file. Its own result is dropped,
    // so the caller sees pm's code, or -1 when the push failed.
    delete_file(transport, serial, apk_dest, out);
    return result;
}

int uninstall_app_legacy(TransportType transport, const char* serial, int argc, const char** argv, std::string& out)
{
    // The -k check comes before any contact with the device, so a refused call changes nothing
    // there.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-k") == 0) {
            adb_notice("The -k option uninstalls the application while retaining the data/cache.\n"
                       "At the moment, there is no way to remove the remaining data.\n"
                       "You will have to reinstall the application with the same signature, and fully uninstall "
                       "it.\n"
                       "If you truly wish to continue, execute 'adb shell pm uninstall -k'\n.");
            return 1;
        }
    }
    return pm_command(transport, serial, argc, argv, out);
}

int install_multiple_app(TransportType transport, const char* serial, int argc, const char** argv, std::string& out)
{
    uint64_t total_size = 0;
    int first_apk = -1;
    // Takes the unbroken run of apk words at the end. For "install-multiple -r a.apk b.apk"
    // first_apk ends as 2, and the words between 0 and 2, here "-r", become options of the create
    // request. A file that cannot be examined adds no size here and makes the write loop fail
    // later.
    for (int i = argc - 1; i >= 0 && InterIsApk(argv[i]); --i) {
        struct stat st;
        if (stat(argv[i], &st) == 0)
            total_size += static_cast<uint64_t>(st.st_size);
        first_apk = i;
    }
    if (first_apk == -1) {
        adb_fail_raw("No APK file on command line\n");
        return 1;
    }

    std::string install_cmd = _use_legacy_install(serial) ? "exec:pm" : "exec:cmd package";
    std::string cmd
        = StringPrintf("%s install-create -S %llu", install_cmd.c_str(), static_cast<unsigned long long>(total_size));
    for (int i = 1; i < first_apk; ++i)
        cmd += " " + escape_arg(argv[i]);

    std::string status;
    std::string error;
    if (!InterInstallerRequest(cmd, serial, -1, &status, &error)) {
        adb_fail_raw(StringPrintf("Connect error for create: %s\n", error.c_str()));
        return 1;
    }
    // A success text without a readable number is treated as a failed create, since the later
    // requests need the number.
    int session_id = InterIsSuccess(status) ? InterSessionId(status) : -1;
    if (session_id < 0) {
        adb_fail_raw("Failed to create session\n" + status);
        return 1;
    }

    // From here on a session exists on the device, so failures leave the loop instead of
    // returning, and the finalize step below can abandon it.
    bool success = true;
    for (int i = first_apk; i < argc && success; ++i) {
        const char* file = argv[i];
        struct stat st;
        if (stat(file, &st) == -1) {
            adb_fail_raw(StringPrintf("Failed to stat %s: %s\n", file, strerror(errno)));
            success = false;
            break;
        }
        // The argument index in the name keeps files with equal base names apart: x/a.apk and
        // y/a.apk at positions 2 and 3 become 2_a.apk and 3_a.apk. The size is announced up front
        // and the trailing "-" makes the data come from the stream.
        std::string request = StringPrintf("%s install-write -S %lld %d %d_%s -", install_cmd.c_str(),
            static_cast<long long>(st.st_size), session_id, i, adb_basename(file).c_str());
        unique_fd local(adb_open(file, O_RDONLY));
        if (local.get() < 0) {
            adb_fail_raw(StringPrintf("Failed to open %s: %s\n", file, strerror(errno)));
            success = false;
            break;
        }
        if (!InterInstallerRequest(request, serial, local.get(), &status, &error)) {
            adb_fail_raw(StringPrintf("Connect error for write: %s\n", error.c_str()));
            success = false;
            break;
        }
        if (!InterIsSuccess(status)) {
            adb_fail_raw(StringPrintf("Failed to write %s\n", file) + status);
            success = false;
        }
    }

    std::string finalize
        = StringPrintf("%s install-%s %d", install_cmd.c_str(), success ? "commit" : "abandon", session_id);
    if (!InterInstallerRequest(finalize, serial, -1, &status, &error)) {
        adb_fail_raw(StringPrintf("Connect error for finalize: %s\n", error.c_str()));
        return 1;
    }
    if (InterIsSuccess(status)) {
        fputs(status.c_str(), stderr);
        // An abandoned session installed nothing.
        return success ? 0 : 1;
    }
    adb_fail_raw("Failed to finalize session\n" + status);
    return 1;
}
