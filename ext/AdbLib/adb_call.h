// State of one adb command (transport type, server socket specification, output string), kept per thread
// so that commands running at the same time on different threads never see each other's values.
#pragma once

#include <string>

enum TransportType {
    kTransportUsb = 0,
    kTransportLocal = 1,
    kTransportAny = 2,
    kTransportHost = 3,
};

struct AdbCallState {
    TransportType transport = kTransportAny;
    std::string socket_spec;
    std::string* out = nullptr;
};

// The calling thread's command state.
AdbCallState& adb_call_state();

// Starts a command on this thread with fresh state and the caller's output string; restores the earlier state after.
class AdbCallScope {
public:
    explicit AdbCallScope(std::string* out);
    ~AdbCallScope();
    AdbCallScope(const AdbCallScope&) = delete;
    AdbCallScope& operator=(const AdbCallScope&) = delete;

private:
    AdbCallState saved_;
};

// A failure of the command: "error: TEXT\n" on standard error, also appended to the command's output string.
void adb_fail(const std::string& text);
// A failure message written as given, to standard error and the output string.
void adb_fail_raw(const std::string& message);
// A message of the library itself (notices, usage, prompts, progress): standard error only. Standard output
// belongs to the process that loads the library.
void adb_notice(const std::string& message);
// What the command gives back (device output, a reply, a listing): appended to the command's output string.
void adb_output(const char* data, size_t length);
void adb_output(const std::string& text);
