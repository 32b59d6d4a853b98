// Host requests and streamed device services whose text goes to the command's output string.
#pragma once

#include <string>

// Sends a host request; on success the reply replaces out and is printed with "\n" (0), else out keeps its
// text, the error is reported and the result is 1.
int adb_query_command(const std::string& request, std::string& out, const char* serial);
// Opens a service and appends everything it sends to out (and standard output) until it closes; 0, or 1.
int adb_connect_command(const std::string& request, std::string& out, const char* serial);
