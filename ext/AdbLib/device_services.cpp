// Backup, restore, logcat, sideload, root and unroot, ppp, and the push and pull word routines.
#include "AdbLib/device_services.h"
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_install.h"
#include "AdbLib/adb_launch.h"
#include "AdbLib/adb_product.h"
#include "AdbLib/adb_shell.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"
#include "adb/sysdeps.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using android::base::StringPrintf;

namespace {

// The result is ignored on purpose of the flow: the buffer size affects only throughput, and the
// transfer works with the system default too.
void InterSetSendBuffer(int fd, int size) { setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)); }

// The server's status after a failed write, for the message.
std::string InterStatusText(int fd)
{
    std::string error;
    // Only the text is of interest: the write has already failed, so the return value would add
    // nothing.
    adb_status(fd, &error);
    return error;
}

}  // namespace

// Allocates the whole block at once, so it suits small tails. The result of the write is not
// passed on to the caller.
void write_zeros(size_t bytes, int fd)
{
    std::vector<char> zeros(bytes, 0);
    WriteFdExactly(fd, zeros.data(), zeros.size());
}

int backup(int argc, const char** argv, const char* serial)
{
    // A copy of the word list, because -f and its file name are meant for this side and must be
    // removed before the rest is sent.
    std::vector<const char*> words(argv, argv + argc);
    std::string filename = "backup.ab";
    for (size_t i = 1; i < words.size(); ++i) {
        if (strcmp(words[i], "-f") == 0) {
            if (i + 1 == words.size()) {
                adb_fail_raw("adb: backup -f passed with no filename.\n");
                return 1;
            }
            filename = words[i + 1];
            // Removes two entries: "backup -f x.ab -all" leaves "backup" and "-all". The loop then
            // stops, so only the first -f is interpreted here.
            words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
            break;
        }
    }
    // Only the command word itself is left, so nothing says what to back up.
    if (words.size() < 2) {
        adb_fail_raw("adb: backup either needs a list of packages or -all/-shared.\n");
        return 1;
    }

    // Removing the old file first makes the create start a new one with mode 0640; truncating an
    // existing file would keep its old permissions. A failure, such as no such file, is ignored.
    adb_unlink(filename.c_str());
    unique_fd out_fd(adb_creat(filename.c_str(), 0640));
    // The file is created before connecting, so the user is not asked to confirm on the device
    // when there is nowhere to store the data.
    if (out_fd.get() < 0) {
        adb_fail_raw(StringPrintf("adb: backup unable to create file '%s': %s\n", filename.c_str(), strerror(errno)));
        return 1;
    }
    std::string cmd = "backup:";
    for (size_t i = 1; i < words.size(); ++i)
        cmd += " " + escape_arg(words[i]);
    std::string error;
    unique_fd fd(adb_connect(cmd, serial, &error));
    if (fd.get() < 0) {
        adb_fail_raw(StringPrintf("adb: unable to connect for backup: %s\n", error.c_str()));
        return 1;
    }
    adb_notice("Now unlock your device and confirm the backup operation...\n");
    copy_to_file(fd.get(), out_fd.get());
    return 0;
}

// Descriptors 0 to 2 are the standard streams and negative ones are invalid, so 3 is the lowest
// accepted value.
bool _is_valid_ack_reply_fd(int fd) { return fd > STDERR_FILENO; }

// Needs a non-null path; an empty one is not absolute, because its first character is the
// terminator.
bool adb_is_absolute_host_path(const char* path) { return path[0] == '/'; }

// The order of the steps is the protocol: archive, zero tail, then reading. The final read keeps
// the connection open until the device closes it, so the restore is not cut short by an early
// close here.
int restore(int argc, const char** argv, const char* serial)
{
    if (argc != 2)
        return usage();
    const char* filename = argv[1];
    unique_fd file(adb_open(filename, O_RDONLY));
    if (file.get() < 0) {
        adb_fail_raw(StringPrintf("adb: unable to open file %s: %s\n", filename, strerror(errno)));
        return -1;
    }
    std::string error;
    unique_fd fd(adb_connect("restore:", serial, &error));
    if (fd.get() < 0) {
        adb_fail_raw(StringPrintf("adb: unable to connect for restore: %s\n", error.c_str()));
        return -1;
    }
    adb_notice("Now unlock your device and confirm the restore operation.\n");
    copy_to_file(file.get(), fd.get());
    write_zeros(kRestoreZeroTail, fd.get());
    copy_to_file(fd.get(), STDOUT_FILENO);
    return 0;
}

int logcat(TransportType transport, const char* serial, int argc, const char** argv, std::string& out)
{
    // An unset variable is sent as an empty filter, so the export always has a value.
    const char* tags = getenv("ANDROID_LOG_TAGS");
    // The filter is one single-quoted word, so the device shell expands nothing in it.
    std::string cmd = "export ANDROID_LOG_TAGS=" + escape_arg(tags != nullptr ? tags : "") + "; exec logcat";
    // Placed ahead of the caller's arguments. The other two words that lead here add nothing.
    if (strcmp(argv[0], "longcat") == 0)
        cmd += " -v long";
    for (int i = 1; i < argc; ++i)
        cmd += " " + escape_arg(argv[i]);
    return send_shell_command(transport, serial, cmd, true, out);
}

// The older transfer: the service name announces the byte count, the data follows in chunks, and a
// single status at the end tells whether the device accepted it.
int adb_download_buffer(
    const char* service, const char* filename, const std::string& data, bool show_progress, const char* serial)
{
    std::string error;
    unique_fd fd(adb_connect(StringPrintf("%s:%zu", service, data.size()), serial, &error));
    if (fd.get() < 0) {
        adb_fail(error);
        return -1;
    }
    InterSetSendBuffer(fd.get(), kSideloadBlockSize);
    size_t sent = 0;
    while (sent < data.size()) {
        // The last chunk is shorter unless the size is a multiple of the block size.
        size_t chunk = std::min(data.size() - sent, static_cast<size_t>(kSideloadBlockSize));
        if (!WriteFdExactly(fd.get(), data.data() + sent, chunk)) {
            adb_fail_raw(StringPrintf("* failed to write data '%s' *\n", InterStatusText(fd.get()).c_str()));
            return -1;
        }
        sent += chunk;
        if (show_progress) {
            // Subtracting the share still to send rounds upward: with 100 of 300 bytes sent, 200 *
            // 100 / 300 is 66, so 34 is shown. Empty data never enters the loop, so the division
            // by the size is not reached with zero.
            int percent = static_cast<int>(100 - (data.size() - sent) * 100 / data.size());
            adb_notice(StringPrintf("sending: '%s' %4d%%    \r", filename, percent));
        }
    }
    // The progress lines end in a carriage return; this newline keeps the next message from
    // overwriting them.
    if (show_progress)
        adb_notice("\n");
    if (!adb_status(fd.get(), &error)) {
        adb_fail_raw(StringPrintf("* error response '%s' *\n", error.c_str()));
        return -1;
    }
    return 0;
}

// The device drives this transfer: it asks for blocks by number, in whatever order it likes, and
// ends with DONEDONE. The whole file is held in memory so that a block can be served from its
// offset.
int adb_sideload_host(const char* filename, const char* serial)
{
    fprintf(stderr, "loading: '%s'...\n", filename);
    std::string data;
    if (!android::base::ReadFileToString(filename, &data)) {
        adb_fail_raw(StringPrintf("failed: %s\n", strerror(errno)));
        return -1;
    }
    fprintf(stderr, "connecting...\n");
    std::string service = StringPrintf("sideload-host:%zu:%d", data.size(), kSideloadBlockSize);
    std::string error;
    unique_fd fd(adb_connect(service, serial, &error));
    if (fd.get() < 0) {
        fprintf(stderr, "falling back to older sideload method...\n");
        // A device that refuses the block service gets the same data pushed in one sequence.
        return adb_download_buffer("sideload", filename, data, true, serial);
    }
    InterSetSendBuffer(fd.get(), kSideloadBlockSize);

    // Keeps the ratio and percentage below from dividing by zero for an empty file.
    const size_t divisor = data.empty() ? 1 : data.size();
    // Counts bytes served, not distinct bytes: a file of 100 bytes served twice gives 200 and a
    // reported 2.00x.
    size_t xfer = 0;
    // Differs from any computed percentage, so the first block prints a line even at 0.
    int last_percent = -1;
    while (true) {
        // Requests are exactly eight characters; the ninth byte stays zero and ends the text for
        // strtoll.
        char buf[9] = {};
        if (!ReadFdExactly(fd.get(), buf, 8)) {
            adb_fail_raw(StringPrintf("* failed to read command: %s\n", strerror(errno)));
            return -1;
        }
        if (strncmp("DONEDONE", buf, 8) == 0) {
            // The padded empty string writes as many spaces as the file name has characters, plus
            // ten, to cover the longer progress line.
            adb_notice(StringPrintf("\rTotal xfer: %.2fx%*s\n", static_cast<double>(xfer) / divisor,
                static_cast<int>(strlen(filename) + 10), ""));
            return 0;
        }
        long long block = strtoll(buf, nullptr, 10);
        long long offset = block * kSideloadBlockSize;
        // The sign is tested first, as the cast would turn a negative offset into a huge number.
        // An offset equal to the size is refused too, so to_write below is at least 1, and an
        // empty file has no valid block.
        if (offset < 0 || static_cast<unsigned long long>(offset) >= data.size()) {
            adb_fail_raw(StringPrintf("* attempt to read block %lld past end\n", block));
            return -1;
        }
        size_t to_write = std::min(data.size() - static_cast<size_t>(offset), static_cast<size_t>(kSideloadBlockSize));
        if (!WriteFdExactly(fd.get(), data.data() + offset, to_write)) {
            adb_fail_raw(StringPrintf("* failed to write data '%s' *\n", InterStatusText(fd.get()).c_str()));
            return -1;
        }
        xfer += to_write;
        // Scaled by bytes served: once the full file size has gone out this shows 47, after twice
        // the size 94. The LL factor keeps the product in 64 bits.
        int percent = static_cast<int>(xfer * 47LL / divisor);
        // Redraws only on a change, as many blocks can fall within one percent.
        if (percent != last_percent) {
            adb_notice(StringPrintf("\rserving: '%s'  (~%d%%)    ", filename, percent));
            last_percent = percent;
        }
    }
}

bool adb_root(const char* command, const char* serial)
{
    std::string error;
    unique_fd fd(adb_connect(StringPrintf("%s:", command), serial, &error));
    if (fd.get() < 0) {
        adb_fail_raw(StringPrintf("adb: unable to connect for %s: %s\n", command, error.c_str()));
        return false;
    }
    char buf[kRootReplySize];
    size_t used = 0;
    // Collects the reply until the device closes the stream, since one read may return only part
    // of it.
    while (used < sizeof(buf)) {
        ssize_t n = adb_read(fd.get(), buf + used, sizeof(buf) - used);
        // A signal interrupted the read before any data arrived; this is no failure, so the read
        // is repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            adb_fail_raw(StringPrintf("adb: error while reading for %s: %s\n", command, strerror(errno)));
            return false;
        }
        if (n == 0)
            break;
        used += static_cast<size_t>(n);
    }
    // A full buffer cannot be told from a longer reply, so it counts as too long; the longest
    // accepted reply is kRootReplySize - 1 bytes.
    if (used == sizeof(buf)) {
        adb_fail_raw(StringPrintf("adb: unexpected output length for %s\n", command));
        return false;
    }
    adb_output(buf, used);
    std::string reply(buf, used);
    // An empty reply is treated like one that announces a restart; other replies return without
    // the pause.
    if (reply.empty() || reply.find("restarting") != std::string::npos)
        usleep(3000);
    return true;
}

// Returns 0 once the daemon process has been forked off; a pppd that then fails to start is not
// reported here.
int ppp(int argc, const char** argv)
{
    if (argc < 2) {
        adb_fail_raw(StringPrintf("usage: adb %s <adb service name> [ppp opts]\n", argv[0]));
        return 1;
    }
    const char* service = argv[1];
    std::string error;
    unique_fd fd(adb_connect(service, nullptr, &error));
    if (fd.get() < 0) {
        adb_fail_raw(StringPrintf("Error: Could not open adb service: %s. Error: %s\n", service, error.c_str()));
        return 1;
    }
    // Built before the fork, so the children allocate no memory; in a program with threads a lock
    // could be held forever in the child. The closing null is what execv requires.
    std::vector<char*> args;
    args.push_back(const_cast<char*>("pppd"));
    for (int i = 2; i < argc; ++i)
        args.push_back(const_cast<char*>(argv[i]));
    args.push_back(nullptr);

    // The intermediate child ends at once, so the daemon is never left as a zombie of the caller.
    pid_t pid = fork();
    if (pid < 0) {
        adb_fail_raw(perror_str("from fork()") + "\n");
        return 1;
    }
    if (pid == 0) {
        if (fork() != 0)
            _exit(0);
        // The device connection becomes both input and output of pppd, so the original descriptor
        // can be closed afterwards.
        dup2(fd.get(), STDIN_FILENO);
        dup2(fd.get(), STDOUT_FILENO);
        close(STDERR_FILENO);
        close(fd.get());
        execv(TAVRO_PPPD_PATH, args.data());
        // Reached only when execv fails. _exit skips the exit handlers and does not flush stdio
        // buffers copied from the caller.
        _exit(255);
    }
    // Reaps the intermediate child, which exits right after its fork, so this wait is short.
    waitpid(pid, nullptr, 0);
    return 0;
}

// Only joins the names and does not look whether the result exists. On failure *path is left
// unchanged.
bool product_file(const std::string& name, std::string* path)
{
    std::string dir = get_product_out_path();
    if (dir.empty()) {
        adb_fail_raw("adb: Product directory not specified; use -p or define ANDROID_PRODUCT_OUT\n");
        return false;
    }
    *path = dir + "/" + name;
    return true;
}

// Sorts words into sources, destination and flags. The stored pointers refer to the caller's argv.
// *dst is written only if there are two or more paths, so the caller's default survives otherwise.
bool parse_push_pull_args(
    const char** arg, int narg, std::vector<const char*>* srcs, const char** dst, bool* copy_attrs)
{
    *copy_attrs = false;
    srcs->clear();
    bool ignore_flags = false;
    for (int i = 0; i < narg; ++i) {
        // After "--" each word is a path: "-- -a b" gives source "-a" and destination "b". Before
        // it, a lone "-" is rejected as an unknown option.
        if (ignore_flags || arg[i][0] != '-') {
            srcs->push_back(arg[i]);
        } else if (strcmp(arg[i], "-p") == 0) {
            // Progress is always shown.
        } else if (strcmp(arg[i], "-a") == 0) {
            *copy_attrs = true;
        } else if (strcmp(arg[i], "--") == 0) {
            ignore_flags = true;
        } else {
            adb_fail_raw(StringPrintf("adb: unrecognized option '%s'\n", arg[i]));
            return false;
        }
    }
    // The last of several paths is the destination and must leave the source list, or it would be
    // transferred as well.
    if (srcs->size() > 1) {
        *dst = srcs->back();
        srcs->pop_back();
    }
    return true;
}
