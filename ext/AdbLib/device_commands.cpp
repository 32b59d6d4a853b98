// Dispatch of the file-transfer, install, bug-report and device-service words.
#include "AdbLib/device_commands.h"
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_install.h"
#include "AdbLib/adb_launch.h"
#include "AdbLib/bugreport.h"
#include "AdbLib/device_services.h"
#include "AdbLib/file_sync_client.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"

#include <cstring>
#include <unistd.h>
#include <vector>

using android::base::StringPrintf;

namespace {

// Output of exec-out goes to the process's standard output, not to the caller's string, so binary
// data passes straight through.
int InterExec(int argc, const char** argv, const char* serial)
{
    if (argc < 2) {
        adb_fail_raw(StringPrintf("Usage: adb %s command\n", argv[0]));
        return 1;
    }
    // The first command word is sent as given and may hold a whole command line; later words are
    // escaped so that spaces in them do not split an argument.
    std::string cmd = std::string("exec:") + argv[1];
    for (int i = 2; i < argc; ++i)
        cmd += " " + escape_arg(argv[i]);
    std::string error;
    unique_fd fd(adb_connect(cmd, serial, &error));
    if (fd.get() < 0) {
        adb_fail(error);
        return -1;
    }
    // The word decides the direction: exec-in feeds standard input to the device, exec-out copies
    // from the device until it closes the stream.
    if (strcmp(argv[0], "exec-in") == 0)
        copy_to_file(STDIN_FILENO, fd.get());
    else
        copy_to_file(fd.get(), STDOUT_FILENO);
    return 0;
}

int InterPush(int argc, const char** argv, const char* serial)
{
    std::vector<const char*> srcs;
    // Push has no default target. With a single path parse_push_pull_args leaves this null, and
    // the call ends in the usage text.
    const char* dst = nullptr;
    bool copy_attrs = false;
    if (!parse_push_pull_args(argv + 1, argc - 1, &srcs, &dst, &copy_attrs))
        return 1;
    if (srcs.empty() || dst == nullptr)
        return usage();
    return do_sync_push(srcs, dst, serial) ? 0 : 1;
}

int InterPull(int argc, const char** argv, const char* serial)
{
    std::vector<const char*> srcs;
    // Default for a single path: "pull /sdcard/a" writes to the current directory. With "pull a b
    // c" the parser replaces it by c and keeps a and b as sources.
    const char* dst = ".";
    bool copy_attrs = false;
    if (!parse_push_pull_args(argv + 1, argc - 1, &srcs, &dst, &copy_attrs))
        return 1;
    if (srcs.empty())
        return usage();
    return do_sync_pull(srcs, dst, copy_attrs, serial) ? 0 : 1;
}

// Mirrors the product directory's partitions to the device. An empty src means all four; -l is
// handed on as list_only to each do_sync_sync call.
int InterSync(int argc, const char** argv, const char* serial)
{
    std::string src;
    bool list_only = false;
    if (argc >= 2 && strcmp(argv[1], "-l") == 0) {
        list_only = true;
        if (argc == 3)
            src = argv[2];
    } else if (argc == 2) {
        src = argv[1];
    } else if (argc > 2) {
        return usage();
    }
    // Checked before any path is built, so a misspelled partition cannot pass as a run that had
    // nothing to do.
    if (!src.empty() && src != "system" && src != "data" && src != "vendor" && src != "oem")
        return usage();

    std::string system_src, data_src, vendor_src, oem_src;
    // All four paths are formed even if one partition is wanted; a missing product directory
    // therefore fails here, before the first transfer.
    if (!product_file("system", &system_src) || !product_file("data", &data_src) || !product_file("vendor", &vendor_src)
        || !product_file("oem", &oem_src))
        return 1;

    // Carries the outcome through the chain: after the first failure the remaining partitions are
    // skipped.
    bool okay = true;
    if (okay && (src.empty() || src == "system"))
        okay = do_sync_sync(system_src, "/system", list_only, serial);
    // Vendor and oem are synced only if their directory exists on the computer, since not each
    // product has them; system and data are tried without this test.
    if (okay && (src.empty() || src == "vendor") && directory_exists(vendor_src))
        okay = do_sync_sync(vendor_src, "/vendor", list_only, serial);
    if (okay && (src.empty() || src == "oem") && directory_exists(oem_src))
        okay = do_sync_sync(oem_src, "/oem", list_only, serial);
    if (okay && (src.empty() || src == "data"))
        okay = do_sync_sync(data_src, "/data", list_only, serial);
    return okay ? 0 : 1;
}

}  // namespace

// Returns whether the word belongs here, not whether it succeeded. For an unknown word *result
// stays untouched, so the caller can print the usage text instead.
bool adb_device_command(
    int argc, const char** argv, const char* serial, TransportType transport, std::string& out, int* result)
{
    const std::string word = argv[0];
    if (word == "exec-in" || word == "exec-out") {
        *result = InterExec(argc, argv, serial);
    } else if (word == "sideload") {
        *result = argc != 2 ? usage() : adb_sideload_host(argv[1], serial) == 0 ? 0 : 1;
    } else if (word == "root" || word == "unroot") {
        *result = adb_root(argv[0], serial) ? 0 : 1;
    } else if (word == "bugreport") {
        // A fresh object for each command, so progress state and the stored serial do not carry
        // over between calls.
        Bugreport bugreport;
        *result = bugreport.DoIt(transport, serial, argc, argv, out);
    } else if (word == "ls") {
        *result = argc != 2 ? usage() : do_sync_ls(argv[1], serial) ? 0 : 1;
    } else if (word == "push") {
        *result = InterPush(argc, argv, serial);
    } else if (word == "pull") {
        *result = InterPull(argc, argv, serial);
    } else if (word == "install") {
        *result = argc < 2 ? usage() : install_app_legacy(transport, serial, argc, argv, out);
    } else if (word == "install-multiple") {
        *result = argc < 2 ? usage() : install_multiple_app(transport, serial, argc, argv, out);
    } else if (word == "uninstall") {
        *result = argc < 2 ? usage() : uninstall_app_legacy(transport, serial, argc, argv, out);
    } else if (word == "sync") {
        *result = InterSync(argc, argv, serial);
    } else if (word == "logcat" || word == "lolcat" || word == "longcat") {
        *result = logcat(transport, serial, argc, argv, out);
    } else if (word == "ppp") {
        *result = ppp(argc, argv);
    } else if (word == "backup") {
        *result = backup(argc, argv, serial);
    } else if (word == "restore") {
        *result = restore(argc, argv, serial);
    } else {
        return false;
    }
    return true;
}
