// The iOS version number by which the iOS modules choose layouts and protocols.
#include "Kelvoro/IOSDevice/IOSVersion.h"

#include <climits>
#include <cstdlib>
#include <vector>

namespace zu {

int IOSVersionNumber(const std::string& text) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == '.') {
      if (!part.empty())
        parts.push_back(part);
      part.clear();
    } else if (c >= '0' && c <= '9') {
      part += c;
    } else {
      return 0;
    }
  }
  if (!part.empty())
    parts.push_back(part);
  parts.resize(3, "0");
  const std::string joined = parts[0] + parts[1] + parts[2];
  char* end = nullptr;
  long value = strtol(joined.c_str(), &end, 10);
  return *end == '\0' && value <= INT_MAX ? static_cast<int>(value) : 0;
}

}  // namespace zu
