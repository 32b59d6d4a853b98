// The host's settings file: section "Tavro" of "Tavro.ini" in the working folder given to a monitor's Init.
// Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>

// Longest value read; a longer one is cut.
constexpr size_t kMaxTavroSetting = 255;

// The value of the key, or "" when the file, the key or the value is missing or the file cannot be read.
std::string ReadTavroSetting(const std::string& workDir, const char* key);
