// Line reading of the backup folder's text files.
#pragma once

#include <functional>
#include <string>

// Hands each "\n"-separated line of the file to read, in order (a last line without a line feed counts);
// a file that cannot be opened or read gives no line.
void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read);
