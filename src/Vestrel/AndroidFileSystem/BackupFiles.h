// File access of the backup reader: the lines of the folder's text files, and whether a folder can be listed.
#pragma once

#include <functional>
#include <string>

// Hands each "\n"-separated line of the file to read, in order (a last line without a line feed counts);
// a file that cannot be opened or read gives no line.
void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read);
// True when the path names a folder whose entries can be read.
bool IsListableFolder(const std::string& path);
