// Where the application bundle keeps its programs and resources: found from the test override, the bundle
// setting, the library's own location or the running executable's path. Stateless; safe for concurrent use.
#pragma once

#include <string>

namespace zu {
namespace filesystem {
namespace bundle_utility {

// Components cut from the executable's path to reach the bundle's Contents folder
// (<Main>.app/Contents/Tools/<Host>.app/Contents/MacOS/<Host>).
constexpr int kCutsToContents = 5;
// Environment variable naming the bundle (its Orlinde.app folder) for programs whose libraries lie elsewhere.
constexpr char kBundleSetting[] = "TAVRO_BUNDLE";
// The bundle as installed, from the folder the installed libraries lie in.
constexpr char kInstalledBundle[] = "orlinde/Orlinde.app";

// exe_path cut at its last "/" five times, then "/" and relative; "" when exe_path holds fewer than five "/".
std::string get_bundle_path(const std::string& exe_path, const std::string& relative);

// What the bundle is found from; an empty member is not known.
struct BundleClues {
  std::string testExe;  // $TAVRO_EXE_PATH: its five cuts, and nothing else
  std::string setting;  // $TAVRO_BUNDLE: its Contents folder
  std::string library;  // the library's own file: its bundle's Frameworks folder, or an installed lib folder
  std::string exe;      // the running executable: its five cuts
};
// The bundle's Contents folder (no trailing "/") by the first clue that gives one; the library's place counts
// only when the folder it names exists. "" when none gives one.
std::string find_bundle_contents(const BundleClues& clues);
// The same for this process and library.
std::string get_bundle_contents();
// The bundle's Contents folder, "/" and relative; "" when no bundle is found.
std::string get_bundle_path(const std::string& relative);
// A file of the bundle's Resources folder: get_bundle_path("Resources/" + name).
std::string get_resource_path(const std::string& name);

// True for a regular file (not a link) that neither group nor others may write; why says otherwise. The
// bundle's programs and resources are run or uploaded only then.
bool IsTrustedBundleFile(const std::string& path, std::string& why);

}  // namespace bundle_utility
}  // namespace filesystem
}  // namespace zu
