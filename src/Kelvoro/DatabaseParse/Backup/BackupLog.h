// Log lines of the backup engine: fixed texts, and texts of the phone escaped and cut so that they cannot forge lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "WriteLog.h"

namespace zu {
namespace backup {

// Longest phone text a log line carries.
constexpr size_t kMaxLoggedText = 256;

inline void Log(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

inline void LogPhoneText(const char* prefix, const std::string& text) {
  std::string line = prefix;
  for (size_t i = 0; i < text.size() && i < kMaxLoggedText; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
      line += escaped;
    } else {
      line += static_cast<char>(c);
    }
  }
  if (text.size() > kMaxLoggedText)
    line += "...";
  Log(line.c_str());
}

}  // namespace backup
}  // namespace zu
