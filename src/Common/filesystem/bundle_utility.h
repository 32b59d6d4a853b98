// Where the application bundle keeps its programs and resources, found from the running executable's path.
// Stateless; safe for concurrent use.
#pragma once

#include <string>

namespace zu {
namespace filesystem {
namespace bundle_utility {

// Components cut from the executable's path to reach the bundle's Contents folder
// (<Main>.app/Contents/Tools/<Host>.app/Contents/MacOS/<Host>).
constexpr int kCutsToContents = 5;

// exe_path cut at its last "/" five times, then "/" and relative; "" when exe_path holds fewer than five "/".
std::string get_bundle_path(const std::string& exe_path, const std::string& relative);
// The same for the running executable.
std::string get_bundle_path(const std::string& relative);
// A file of the bundle's Resources folder: get_bundle_path("Resources/" + name).
std::string get_resource_path(const std::string& name);

// True for a regular file (not a link) that neither group nor others may write; why says otherwise. The
// bundle's programs and resources are run or uploaded only then.
bool IsTrustedBundleFile(const std::string& path, std::string& why);

}  // namespace bundle_utility
}  // namespace filesystem
}  // namespace zu
