// Commands in the device's shell and the capture of what they print.
// Library calls forward no standard input: the remote shell's input is closed as soon as it starts.
#pragma once

#include "AdbLib/adb_call.h"
#include "AdbLib/standard_streams.h"

#include <string>

// Reads the device's output to its end: standard output is appended to out and passed to the callback;
// returns callback->Done(exit code). 0 at once for a negative descriptor.
int read_and_dump(int fd, std::string& out, bool use_shell_protocol, StandardStreamsCallbackInterface* callback);

// "shell[,v2][,TERM=...][,TYPE]:COMMAND".
std::string ShellServiceString(bool use_shell_protocol, const std::string& type_arg, const std::string& command);

// Runs command for another operation, waiting for the device when it cannot be reached; the exit code,
// or 1 when the device cannot be waited for.
int send_shell_command(TransportType transport, const char* serial, const std::string& command,
    bool disable_shell_protocol, std::string& out,
    StandardStreamsCallbackInterface* callback = &DEFAULT_STANDARD_STREAMS_CALLBACK);

// The "shell" command word; argv[0] is "shell".
int adb_shell(int argc, const char** argv, std::string& out, const char* serial);
int RemoteShell(bool use_shell_protocol, const std::string& type_arg, char escape_char, const std::string& command,
    std::string& out, const char* serial);
