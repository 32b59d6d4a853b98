// Remote shells and shell commands: request strings, option reading, output capture.
#include "AdbLib/adb_shell.h"
#include "AdbLib/adb_client.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"
#include "adb/shell_protocol.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

using android::base::StringPrintf;

namespace {

// Runs commands in the device's shell and captures what they print. A service string is built and
// opened, the remote input is closed, and the output is read to its end, with the callback's
// verdict as the result. Whether the shell protocol is used comes from the device's features and
// the options; the same flag must reach the service string, the close step and the reader, because
// it decides how the bytes are framed.
constexpr size_t kRawReadSize = 1024;

// kPtyYes gives way when standard input is no terminal, while kPtyDefinitely does not. kPtyAuto is
// settled only after all options are read.
enum PtyMode { kPtyAuto = 0, kPtyNo = 1, kPtyYes = 2, kPtyDefinitely = 3 };

// Tells the remote shell at once that no input will come.
void InterCloseRemoteStdin(int fd, bool use_shell_protocol)
{
    // The raw stream has no packet type for this, so nothing can be sent there.
    if (!use_shell_protocol)
        return;
    ShellProtocol protocol(fd);
    protocol.Write(ShellProtocol::kIdCloseStdin, 0);
}

}  // namespace

int read_and_dump(int fd, std::string& out, bool use_shell_protocol, StandardStreamsCallbackInterface* callback)
{
    if (fd < 0)
        return 0;
    int exit_code = 0;
    if (use_shell_protocol) {
        ShellProtocol protocol(fd);
        while (protocol.Read()) {
            int len = static_cast<int>(protocol.data_length());
            switch (protocol.id()) {
            case ShellProtocol::kIdStdout:
                out.append(protocol.data(), protocol.data_length());
                callback->OnStdout(protocol.data(), len);
                break;
            case ShellProtocol::kIdStderr:
                // Error text goes to the callback alone; out receives standard output only.
                callback->OnStderr(protocol.data(), len);
                break;
            case ShellProtocol::kIdExit:
                // The exit byte is read as signed, so 255 becomes -1 while 1 stays 1. A packet
                // without data leaves the code at 0.
                if (len > 0)
                    exit_code = static_cast<signed char>(protocol.data()[0]);
                break;
            default:
                break;
            }
        }
    } else {
        // Without the protocol there are no packet kinds and no exit packet: all bytes count as
        // standard output and Done receives 0 whatever the command returned.
        char buf[kRawReadSize];
        ssize_t n;
        while ((n = read(fd, buf, sizeof(buf))) > 0) {
            out.append(buf, static_cast<size_t>(n));
            callback->OnStdout(buf, static_cast<int>(n));
        }
    }
    // The callback has the last word: it may do closing work here and replace the exit code with
    // its own.
    return callback->Done(exit_code);
}

// With TERM=xterm, (true, "raw", "ls") gives "shell,v2,TERM=xterm,raw:ls"; (false, "", "ls") gives
// "shell:ls".
std::string ShellServiceString(bool use_shell_protocol, const std::string& type_arg, const std::string& command)
{
    std::vector<std::string> args;
    if (use_shell_protocol) {
        args.push_back("v2");
        if (const char* term = getenv("TERM"))
            args.push_back(std::string("TERM=") + term);
    }
    if (!type_arg.empty())
        args.push_back(type_arg);
    std::string service = "shell";
    if (!args.empty())
        service += "," + android::base::Join(args, ",");
    return service + ":" + command;
}

int send_shell_command(TransportType transport, const char* serial, const std::string& command,
    bool disable_shell_protocol, std::string& out, StandardStreamsCallbackInterface* callback)
{
    int fd = -1;
    bool use_shell_protocol = false;
    // Leaves only with an open connection or after a failed wait. Features are asked for again in
    // each round, so the protocol choice fits the device that answers after the wait.
    while (true) {
        bool attempt = true;
        if (!disable_shell_protocol) {
            FeatureSet features;
            std::string error;
            if (adb_get_feature_set(&features, &error, serial))
                use_shell_protocol = CanUseFeature(features, kFeatureShell2);
            else
                attempt = false;
        }
        if (attempt) {
            std::string error;
            fd = adb_connect(ShellServiceString(use_shell_protocol, "", command), serial, &error);
            if (fd >= 0)
                break;
        }
        fprintf(stderr, "- waiting for device -\n");
        if (!wait_for_device("wait-for-device", transport, serial))
            return 1;
    }
    unique_fd guard(fd);
    InterCloseRemoteStdin(fd, use_shell_protocol);
    return read_and_dump(fd, out, use_shell_protocol, callback);
}

int RemoteShell(bool use_shell_protocol, const std::string& type_arg, char escape_char, const std::string& command,
    std::string& out, const char* serial)
{
    std::string error;
    // One attempt only: unlike send_shell_command, this reports a failed connection instead of
    // waiting for the device.
    int fd = adb_connect(ShellServiceString(use_shell_protocol, type_arg, command), serial, &error);
    if (fd < 0) {
        adb_fail(error);
        return 1;
    }
    unique_fd guard(fd);
    InterCloseRemoteStdin(fd, use_shell_protocol);
    return read_and_dump(fd, out, use_shell_protocol, &DEFAULT_STANDARD_STREAMS_CALLBACK);
}

int adb_shell(int argc, const char** argv, std::string& out, const char* serial)
{
    FeatureSet features;
    std::string error;
    if (!adb_get_feature_set(&features, &error, serial)) {
        adb_fail(error);
        return 1;
    }
    bool use_shell_protocol = CanUseFeature(features, kFeatureShell2);
    // Without the protocol no terminal type can be requested, so the mode starts as a forced
    // terminal, which passes the check further down.
    int pty = use_shell_protocol ? kPtyAuto : kPtyDefinitely;
    char escape_char = '~';

    // Options "+e:ntTx", read per call so that overlapping commands share no parser state.
    int i = 1;
    for (; i < argc; ++i) {
        const char* word = argv[i];
        // A lone "-" is not an option; it ends the scan and becomes the first command word.
        if (word[0] != '-' || word[1] == '\0')
            break;
        if (strcmp(word, "--") == 0) {
            ++i;
            break;
        }
        bool value_taken = false;
        for (const char* p = word + 1; *p != '\0' && !value_taken; ++p) {
            switch (*p) {
            case 'e': {
                // The value is the rest of the word or, failing that, the next word: "-ex" and "-e
                // x" both set 'x'. Taking it ends this word, so in "-eT" the T is a value and not
                // an option.
                const char* value = p[1] != '\0' ? p + 1 : (i + 1 < argc ? argv[++i] : nullptr);
                if (value == nullptr) {
                    adb_fail_raw("adb shell: option requires an argument -- 'e'\n");
                    return 1;
                }
                if (strcmp(value, "none") == 0) {
                    escape_char = '\0';
                } else if (strlen(value) == 1) {
                    escape_char = value[0];
                } else {
                    adb_fail("-e requires a single-character argument or 'none'");
                    return 1;
                }
                value_taken = true;
                break;
            }
            case 'n':
                // Standard input is never forwarded by the library.
                break;
            case 'x':
                // Later options still apply: "-x -T" ends with kPtyNo and is rejected below,
                // because a shell without the protocol must have a terminal.
                use_shell_protocol = false;
                pty = kPtyDefinitely;
                escape_char = '~';
                break;
            case 't':
                // The first -t asks and a second one forces, whether written "-tt" or "-t -t".
                // After -T the count starts again.
                pty = (pty == kPtyYes || pty == kPtyDefinitely) ? kPtyDefinitely : kPtyYes;
                break;
            case 'T':
                pty = kPtyNo;
                break;
            default:
                adb_fail_raw(StringPrintf("adb shell: invalid option -- '%c'\n", *p));
                return 1;
            }
        }
    }
    // No words left after the options means a shell session rather than a single command.
    bool interactive = i == argc;
    bool stdin_tty = isatty(STDIN_FILENO) == 1;

    std::string type_arg = "pty";
    if (pty == kPtyNo) {
        type_arg = "raw";
    } else if (pty == kPtyAuto) {
        // At a terminal, "shell" alone gets a pty while "shell ls" gets raw output.
        if (!stdin_tty || !interactive)
            type_arg = "raw";
    } else if (pty == kPtyYes && !stdin_tty) {
        fprintf(stderr,
            "Remote PTY will not be allocated because stdin is not a terminal.\n"
            "Use multiple -t options to force remote PTY allocation.\n");
        type_arg = "raw";
    }
    if (!use_shell_protocol) {
        if (type_arg != "pty") {
            adb_fail(StringPrintf(
                "%s only supports allocating a pty", CanUseFeature(features, kFeatureShell2) ? "-x" : "device"));
            return 1;
        }
        // The type is left out because the request without the protocol carries no arguments,
        // giving "shell:COMMAND".
        type_arg.clear();
    }

    // Each word is quoted for the device's shell, so its contents cannot change the command.
    std::vector<std::string> words;
    for (; i < argc; ++i)
        words.push_back(escape_arg(argv[i]));
    return RemoteShell(use_shell_protocol, type_arg, escape_char, android::base::Join(words, " "), out, serial);
}
