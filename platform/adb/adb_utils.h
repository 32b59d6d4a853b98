// Path and argument helpers of the adb host code.
#pragma once

#include <string>

// The text in single quotes for a device shell; each ' inside becomes '\''.
std::string escape_arg(const std::string& text);

std::string adb_dirname(const std::string& path);
std::string adb_basename(const std::string& path);
// True when path is a folder already or was made, with its missing parents (mode 0775).
bool mkdirs(const std::string& path);
bool getcwd(std::string* cwd);
bool directory_exists(const std::string& path);
