// Command words of file transfer, package install, bug report and the device services.
#pragma once

#include "AdbLib/adb_call.h"

#include <string>

// Runs argv[0] when it is one of these words and stores its result; false for any other word.
bool adb_device_command(
    int argc, const char** argv, const char* serial, TransportType transport, std::string& out, int* result);
