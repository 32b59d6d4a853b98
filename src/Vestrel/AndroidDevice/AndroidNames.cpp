// Package and component names.
#include "Vestrel/AndroidDevice/AndroidNames.h"

#include <cctype>

namespace {

// Non-empty segments of the allowed characters joined by ".".
bool InterSegments(const std::string& text, bool dollar) {
  if (text.empty())
    return false;
  // True while the current segment has no character yet, which rejects ".a" and "a..b" at the dot
  // and "a." at the end.
  bool segmentStart = true;
  for (char c : text) {
    if (c == '.') {
      if (segmentStart)
        return false;
      segmentStart = true;
      continue;
    }
    // A negative char passed to isalnum is undefined behaviour; the 0x80 limit also keeps out
    // letters a locale might add.
    const unsigned char u = static_cast<unsigned char>(c);
    if (!(u < 0x80 && (std::isalnum(u) || c == '_' || (dollar && c == '$'))))
      return false;
    segmentStart = false;
  }
  return !segmentStart;
}

}  // namespace

bool IsPackageName(const std::string& name) { return InterSegments(name, false); }

bool IsComponentName(const std::string& name) {
  const size_t slash = name.find('/');
  if (slash == std::string::npos || !IsPackageName(name.substr(0, slash)))
    return false;
  std::string activity = name.substr(slash + 1);
  // One leading dot is dropped: ".Main" is checked as "Main", while "..Main" still fails.
  if (!activity.empty() && activity[0] == '.')
    activity.erase(0, 1);
  return InterSegments(activity, true);
}
