// The "bugreport" command: a zipped report through bugreportz, pulled to the computer, or a plain-text report.
#pragma once

#include "AdbLib/adb_call.h"
#include "AdbLib/standard_streams.h"
#include "adb/line_printer.h"

#include <string>
#include <vector>

// Line starts of the bugreportz dialogue; together with the separator, a progress line has the
// form PROGRESS:10/100.
#define BUGZ_BEGIN_PREFIX "BEGIN:"
#define BUGZ_OK_PREFIX "OK:"
#define BUGZ_FAIL_PREFIX "FAIL:"
#define BUGZ_PROGRESS_PREFIX "PROGRESS:"
#define BUGZ_PROGRESS_SEPARATOR "/"

// One report command. External synchronization required.
class Bugreport {
public:
    Bugreport() = default;
    virtual ~Bugreport() = default;
    Bugreport(const Bugreport&) = delete;
    Bugreport& operator=(const Bugreport&) = delete;

    int DoIt(TransportType transport, const char* serial, int argc, const char** argv, std::string& out);

protected:
    // Virtual and protected, so a subclass can replace the device shell and the file pull without
    // a device behind them.
    virtual int SendShellCommand(TransportType transport, const char* serial, const std::string& command,
        bool disable_shell_protocol, std::string& out, StandardStreamsCallbackInterface* callback);
    virtual bool DoSyncPull(const std::vector<const char*>& srcs, const char* dst, bool copy_attrs, const char* name);

private:
    // Private virtual: a subclass may override it but not call this version; the friend below
    // gives the stream callback access.
    virtual void UpdateProgress(const std::string& message, int progress, int total);
    friend class BugreportStandardStreamsCallback;

    LinePrinter line_printer_;
    // Borrowed pointer: the defaulted destructor frees nothing, so the string must outlive its use
    // here.
    const char* serial_ = nullptr;
};
