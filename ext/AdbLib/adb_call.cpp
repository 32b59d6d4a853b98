// Per-thread command state and failure reports.
#include "AdbLib/adb_call.h"
#include "AdbLib/adb_words.h"

#include <cstdio>
#include <utility>

namespace {
// Keeps one command's settings and output string per thread, and routes messages to standard
// error, the output string or both. With no scope open, out is null and the text meant for it is
// dropped.
thread_local AdbCallState t_state;
}

AdbCallState& adb_call_state() { return t_state; }

AdbCallScope::AdbCallScope(std::string* out)
    : saved_(std::move(t_state))
{
    // The move above leaves the old strings with unspecified contents, so every field is set anew.
    t_state = AdbCallState();
    t_state.socket_spec = "tcp:" + std::to_string(TAVRO_ADB_DEFAULT_PORT);
    t_state.out = out;
}

AdbCallScope::~AdbCallScope() { t_state = std::move(saved_); }

void adb_fail_raw(const std::string& message)
{
    fputs(message.c_str(), stderr);
    fflush(stderr);
    if (t_state.out != nullptr)
        t_state.out->append(message);
}

void adb_notice(const std::string& message)
{
    fputs(message.c_str(), stderr);
    fflush(stderr);
}

void adb_output(const char* data, size_t length)
{
    if (t_state.out != nullptr)
        t_state.out->append(data, length);
}

void adb_output(const std::string& text) { adb_output(text.data(), text.size()); }

void adb_fail(const std::string& text) { adb_fail_raw("error: " + text + "\n"); }
