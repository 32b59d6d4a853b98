// Which feedback log paths may be attached.
#pragma once

#include <string>

namespace zu {

// Every two consecutive backslashes become one.
std::string SingleBackslashes(const std::string& path);

// True when the path's real location (links resolved) lies inside the real log folder; never for an empty folder.
bool LiesInFolder(const std::string& path, const std::string& folder);

}  // namespace zu
