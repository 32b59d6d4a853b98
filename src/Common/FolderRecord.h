// The answer to a folder made on a phone, described on this side rather than asked of the phone.
#pragma once

#include <string>

// Writes the JSON record of the folder at path: a directory named by the path's last part, size 0, made now
// (the computer's local time).
void WriteNewFolderRecord(const std::string& path, std::string& answer);
