// bugreportz status lines, progress and the pull of the finished zip.
#include "AdbLib/bugreport.h"
#include "AdbLib/adb_launch.h"
#include "AdbLib/adb_shell.h"
#include "AdbLib/file_sync_client.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"

#include <cerrno>
#include <cstring>

using android::base::EndsWithIgnoreCase;
using android::base::StartsWith;
using android::base::StringPrintf;

// Follows the lines of one "bugreportz" run and pulls the report it names.
class BugreportStandardStreamsCallback : public StandardStreamsCallbackInterface {
public:
    // An empty dest_dir means dest_file is the complete local path. Otherwise dest_file is a
    // provisional name that gives way to the device's file name once a line reports it. The object
    // br points to is not owned and must outlive the callback.
    BugreportStandardStreamsCallback(
        const std::string& dest_dir, const std::string& dest_file, bool show_progress, Bugreport* br)
        : br_(br)
        , dest_dir_(dest_dir)
        , dest_file_(dest_file)
        , show_progress_(show_progress)
    {
        SetLineMessage("generating");
    }

    // Chunks may end anywhere, so the unfinished tail waits in line_ for the next call: "ab"
    // followed by "c\n" is handled as the single line "abc".
    void OnStdout(const char* buffer, int length) override
    {
        for (int i = 0; i < length; ++i) {
            char c = buffer[i];
            if (c == '\n') {
                ProcessLine(line_);
                line_.clear();
            } else {
                line_.append(1, c);
            }
        }
    }

    void OnStderr(const char* buffer, int length) override { OnStream(nullptr, stderr, buffer, length); }

    // Called once the output has ended, which is when the report can be fetched. The shell's exit
    // code is ignored; the result comes from the lines seen and from the pull, and it travels back
    // through read_and_dump to DoIt's caller.
    int Done(int unused_status) override
    {
        // A last line without a newline is still waiting here and may be the one that names the
        // report.
        if (!line_.empty()) {
            ProcessLine(line_);
            line_.clear();
        }
        if (!invalid_lines_.empty()) {
            fprintf(stderr,
                "WARNING: bugreportz generated %zu line(s) with unknown commands, device might not support "
                "zipped bugreports:\n",
                invalid_lines_.size());
            for (const std::string& line : invalid_lines_)
                fprintf(stderr, "\t%s\n", line.c_str());
            fprintf(stderr, "If the zipped bugreport was not generated, try 'adb bugreport' instead.\n");
        }
        // A failure line has already been reported to the user, so no pull is tried.
        if (status_ != 0)
            return status_;
        if (src_file_.empty()) {
            adb_fail_raw(
                StringPrintf("bugreportz did not return a '%s' or '%s' line\n", BUGZ_OK_PREFIX, BUGZ_FAIL_PREFIX));
            return -1;
        }
        // With dest_dir "/tmp" and dest_file "bug.zip" the target is "/tmp/bug.zip".
        std::string destination
            = dest_dir_.empty() ? dest_file_ : StringPrintf("%s%c%s", dest_dir_.c_str(), '/', dest_file_.c_str());
        SetLineMessage("pulling");
        status_ = br_->DoSyncPull({ src_file_.c_str() }, destination.c_str(), true, line_message_.c_str()) ? 0 : 1;
        if (status_ != 0) {
            adb_fail_raw(StringPrintf("Bug report finished but could not be copied to '%s'.\n"
                                      "Try to run 'adb pull %s <directory>'\n"
                                      "to copy it to a directory that can be written.\n",
                destination.c_str(), src_file_.c_str()));
        }
        return status_;
    }

private:
    void SetLineMessage(const std::string& action) { line_message_ = action + " " + adb_basename(dest_file_); }

    void SetSrcFile(const std::string& path)
    {
        src_file_ = path;
        // Only a directory target takes over the device's name, and the message is rebuilt to
        // match. A file name chosen by the user stays.
        if (!dest_dir_.empty()) {
            dest_file_ = adb_basename(src_file_);
            SetLineMessage("generating");
        }
    }

    // The prefix decides the action, and lines that match none are kept for the warning in Done.
    // With show_progress_ off, progress lines fall into that group as well.
    void ProcessLine(const std::string& line)
    {
        if (line.empty())
            return;
        if (StartsWith(line, BUGZ_BEGIN_PREFIX)) {
            SetSrcFile(line.substr(strlen(BUGZ_BEGIN_PREFIX)));
        } else if (StartsWith(line, BUGZ_OK_PREFIX)) {
            SetSrcFile(line.substr(strlen(BUGZ_OK_PREFIX)));
        } else if (StartsWith(line, BUGZ_FAIL_PREFIX)) {
            adb_fail_raw(StringPrintf(
                "Device failed to take a zipped bugreport: %s\n", line.substr(strlen(BUGZ_FAIL_PREFIX)).c_str()));
            status_ = -1;
        } else if (show_progress_ && StartsWith(line, BUGZ_PROGRESS_PREFIX)) {
            size_t idx1 = line.rfind(BUGZ_PROGRESS_PREFIX) + strlen(BUGZ_PROGRESS_PREFIX);
            size_t idx2 = line.rfind(BUGZ_PROGRESS_SEPARATOR);
            // Without this check a separator before the number would make idx2 - idx1 wrap around
            // to a huge length.
            if (idx2 == std::string::npos || idx2 < idx1)
                return;
            int progress = 0;
            int total = 0;
            // Both numbers must parse; otherwise the line is dropped without counting as unknown.
            // "30" and "100" around the separator are passed on as 30 of 100.
            if (android::base::ParseInt(line.substr(idx1, idx2 - idx1), &progress, INT32_MIN, INT32_MAX)
                && android::base::ParseInt(line.substr(idx2 + 1), &total, INT32_MIN, INT32_MAX))
                br_->UpdateProgress(line_message_, progress, total);
        } else {
            invalid_lines_.push_back(line);
        }
    }

    Bugreport* br_;
    std::string src_file_;
    std::string dest_dir_;
    std::string dest_file_;
    std::string line_message_;
    std::vector<std::string> invalid_lines_;
    bool show_progress_;
    int status_ = 0;
    std::string line_;
};

int Bugreport::DoIt(TransportType transport, const char* serial, int argc, const char** argv, std::string& out)
{
    // argc counts the command word itself, so at most one destination is accepted.
    if (argc > 2)
        return usage();
    // Kept for DoSyncPull, which the callback calls from Done without a serial number.
    serial_ = serial;

    std::string bugz_stdout, bugz_stderr;
    DefaultStandardStreamsCallback version_callback(&bugz_stdout, &bugz_stderr);
    int status = SendShellCommand(transport, serial, "bugreportz -v", false, out, &version_callback);
    // The version is taken from standard error; standard output serves only for the failure text
    // below.
    std::string bugz_version = android::base::Trim(bugz_stderr);
    std::string bugz_output = android::base::Trim(bugz_stdout);

    if (status != 0 || bugz_version.empty()) {
        // The plain-text report is delivered through out and not as a file, so the fallback is
        // used only when no destination was named.
        if (argc == 1) {
            fprintf(stderr,
                "Failed to get bugreportz version, which is only available on devices running "
                "Android 7.0 or later.\nTrying a plain-text bug report instead.\n");
            return SendShellCommand(transport, serial, "bugreport", false, out, &DEFAULT_STANDARD_STREAMS_CALLBACK);
        }
        adb_fail_raw(StringPrintf("Failed to get bugreportz version: 'bugreportz -v' returned '%s' (code %d).\n"
                                  "If the device does not run Android 7.0 or above, try 'adb bugreport' instead.\n",
            bugz_output.c_str(), status));
        // A run that ended with 0 but gave no version must not look like success, hence -1.
        return status != 0 ? status : -1;
    }

    // Exactly one of the two is set at first. No argument means the working directory, an existing
    // directory is used as such, and anything else is a file name. The name is then completed:
    // "report" becomes "report.zip", "a.ZIP" stays, and the directory cases start with
    // "bugreport.zip".
    std::string dest_file, dest_dir;
    if (argc == 1) {
        if (!getcwd(&dest_dir)) {
            adb_fail_raw(perror_str("adb: getcwd failed") + "\n");
            return 1;
        }
    } else if (directory_exists(argv[1])) {
        dest_dir = argv[1];
    } else {
        dest_file = argv[1];
    }
    if (dest_file.empty())
        dest_file = "bugreport.zip";
    else if (!EndsWithIgnoreCase(dest_file, ".zip"))
        dest_file += ".zip";

    bool show_progress = true;
    std::string bugz_command = "bugreportz -p";
    // This version is run without -p, so no progress lines are expected and the user is told to
    // wait instead.
    if (bugz_version == "1.0") {
        fprintf(stderr,
            "Bugreport is in progress and it could take minutes to complete.\n"
            "Please be patient and do not cancel or disconnect your device until it completes.\n");
        show_progress = false;
        bugz_command = "bugreportz";
    }
    // May live on the stack, because send_shell_command returns only after Done, pull included,
    // has finished.
    BugreportStandardStreamsCallback bugz_callback(dest_dir, dest_file, show_progress, this);
    return SendShellCommand(transport, serial, bugz_command, false, out, &bugz_callback);
}

int Bugreport::SendShellCommand(TransportType transport, const char* serial, const std::string& command,
    bool disable_shell_protocol, std::string& out, StandardStreamsCallbackInterface* callback)
{
    return send_shell_command(transport, serial, command, disable_shell_protocol, out, callback);
}

bool Bugreport::DoSyncPull(const std::vector<const char*>& srcs, const char* dst, bool copy_attrs, const char* name)
{
    return do_sync_pull(srcs, dst, copy_attrs, serial_, name);
}

void Bugreport::UpdateProgress(const std::string& message, int progress, int total)
{
    // A total of 0 (or less) gives no percentage.
    if (total <= 0) {
        line_printer_.Print(message, LinePrinter::INFO);
        return;
    }
    // Widened before multiplying, since a progress of 30000000 times 100 would not fit in 32 bits.
    // The division drops the fraction: 25 of 200 prints as 12%.
    int percentage = static_cast<int>(static_cast<long long>(progress) * 100 / total);
    line_printer_.Print(StringPrintf("[%3d%%] %s", percentage, message.c_str()), LinePrinter::INFO);
}
