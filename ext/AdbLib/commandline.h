// The command dispatcher: global options, the server address of the call, and every adb command word.
// Safe for concurrent use: each call keeps its options and server address to itself.
#pragma once

#include <string>

// Runs the words of one adb command line (no program name in front); host query replies replace out,
// device output is appended, failure reports are appended too. 0 on success, 1 (or the operation's
// result) otherwise.
int adb_commandline(int argc, const char** argv, std::string& out);

// Set once "-a" was given; no client operation reads it.
bool adb_listen_all();
