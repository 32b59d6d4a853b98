// The one door to adb: runs an adb command line (the words after "adb") and gives back its text output.
// Safe for concurrent use from several threads.
#pragma once

#include <climits>
#include <string>

// Most words a command line may have, and the longest word: the longest path the local file system takes
// (phone paths are bounded further by the file-sync protocol, kSyncMaxPath).
constexpr int kMaxCommandWords = 10;
constexpr size_t kMaxCommandWordLength = PATH_MAX - 1;

// Runs the line; host query replies replace out, device output and failure reports are appended.
void ExecuteADBCommand(const std::string& line, std::string& out);

// The port of 127.0.0.1 on which ExecuteADBCommand reaches the adb server; 0 when it reaches the server
// elsewhere (another host, a Unix socket) or the environment names no valid port.
int AdbServerLoopbackPort();

// Writes text as one word of a command line: in double quotes, with \ " $ and ` escaped.
std::string AdbQuoteWord(const std::string& text);

// Splits a line into newly allocated words (quotes and backslashes as a shell reads them, nothing expanded);
// null with *count unchanged when a quote is not closed. The caller frees each word, then the array.
char** split_commandline(const char* line, int* count);

// Interactive shell entry: a "shell" line opens a raw shell connection into *connection; any other line is
// typed into that connection.
void ExecuteADBCommandNew(int* connection, const std::string& line, std::string& out);
int adb_commandlinenew(int* connection, int argc, const char** argv, std::string& out);
