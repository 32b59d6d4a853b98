// Text helpers of the adb host code (printf-style formatting, split, join, trim, integer parsing).
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace android {
namespace base {

std::string StringPrintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void StringAppendV(std::string* dst, const char* fmt, va_list ap) __attribute__((format(printf, 2, 0)));

// Splits at any of the delimiter characters; empty pieces are kept.
std::vector<std::string> Split(const std::string& text, const std::string& delimiters);
std::string Join(const std::vector<std::string>& pieces, const std::string& separator);
std::string Trim(const std::string& text);
bool StartsWith(const std::string& text, const std::string& prefix);
bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix);
bool ReadFileToString(const std::string& path, std::string* content);

// Whole text as an integer in [min, max]: decimal, or hexadecimal after "0x"/"0X"; optional sign.
bool ParseInt(const std::string& text, int* out, int min, int max);

}  // namespace base
}  // namespace android
