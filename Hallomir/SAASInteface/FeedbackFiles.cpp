// Which feedback log paths may be attached.
#include "SAASInteface/FeedbackFiles.h"

#include <filesystem>

namespace zu {

namespace fs = std::filesystem;

// Tidies and checks the paths of log files: SingleBackslashes turns four backslashes in a row into
// two, and LiesInFolder compares resolved locations on disk, so a path that does not exist is
// refused.
std::string SingleBackslashes(const std::string& path) {
  std::string out;
  for (size_t i = 0; i < path.size(); ++i) {
    out += path[i];
    if (path[i] == '\\' && i + 1 < path.size() && path[i + 1] == '\\')
      ++i;
  }
  return out;
}

bool LiesInFolder(const std::string& path, const std::string& folder) {
  if (folder.empty())
    return false;
  std::error_code error;
  const fs::path root = fs::canonical(folder, error);
  if (error)
    return false;
  const fs::path real = fs::canonical(path, error);
  if (error || !fs::is_regular_file(real, error))
    return false;
  const fs::path relative = real.lexically_relative(root);
  // With root /logs, /logs/a/b.txt gives a/b.txt and is accepted; /logs-old/b.txt gives
  // ../logs-old/b.txt and is refused, which a plain prefix comparison would miss.
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace zu
