// Text helpers of the adb host code.
#include "adb/adb_strings.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace android {
namespace base {

// Formats, splits, joins, trims, compares and parses strings, and loads whole files, through free
// functions that share no state. StringPrintf formats through StringAppendV, which adds to its
// destination instead of replacing it. A formatting error leaves that destination unchanged, while
// file and number failures come back as false.
void StringAppendV(std::string* dst, const char* fmt, va_list ap)
{
    va_list copy;
    // The first vsnprintf uses up its va_list, so it gets a copy and ap stays fresh for the second
    // pass.
    va_copy(copy, ap);
    char small[256];
    int n = vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0)
        return;
    // n excludes the terminating NUL, so 255 characters fit in small while 256 take the heap path,
    // whose buffer has one byte more.
    if (static_cast<size_t>(n) < sizeof(small)) {
        dst->append(small, static_cast<size_t>(n));
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), fmt, ap);
    dst->append(big.data(), static_cast<size_t>(n));
}

std::string StringPrintf(const char* fmt, ...)
{
    std::string out;
    va_list ap;
    va_start(ap, fmt);
    StringAppendV(&out, fmt, ap);
    va_end(ap);
    return out;
}

std::vector<std::string> Split(const std::string& text, const std::string& delimiters)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t pos = text.find_first_of(delimiters, start);
        if (pos == std::string::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, pos - start));
        // For "a," split at a comma this sets start to 2, the text's size, where substr still
        // yields the empty last piece.
        start = pos + 1;
    }
}

std::string Join(const std::vector<std::string>& pieces, const std::string& separator)
{
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            out += separator;
        out += pieces[i];
    }
    return out;
}

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\n\r\f\v";
    size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos)
        return std::string();
    size_t end = text.find_last_not_of(blanks);
    return text.substr(begin, end - begin + 1);
}

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool EndsWithIgnoreCase(const std::string& text, const std::string& suffix)
{
    // The size test must come first, as a longer suffix would put the pointer before the start of
    // text.
    return text.size() >= suffix.size() && strcasecmp(text.c_str() + text.size() - suffix.size(), suffix.c_str()) == 0;
}

bool ReadFileToString(const std::string& path, std::string* content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    *content = buf.str();
    return !in.bad();
}

bool ParseInt(const std::string& text, int* out, int min, int max)
{
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])))
        return false;
    const char* s = text.c_str();
    size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    // A leading zero alone stays decimal: "010" gives 10, while "-0x10" gives -16.
    int base = (s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) ? 16 : 10;
    errno = 0;
    char* end = nullptr;
    long long value = strtoll(s, &end, base);
    // errno reports a value beyond long long, and *end rejects trailing characters; out is still
    // untouched here.
    if (errno != 0 || end == s || *end != '\0' || value < min || value > max)
        return false;
    *out = static_cast<int>(value);
    return true;
}

}  // namespace base
}  // namespace android
