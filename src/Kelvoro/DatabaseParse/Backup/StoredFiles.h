// The stored files of one backup folder, each of their folders listed once: a stored file that is not there is
// told without a system call, one that is there is looked at by its path.
// External synchronization required: an index belongs to one thread at a time.
#pragma once

#include <sys/stat.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace zu {
namespace backup {

class CStoredFiles {
 public:
  // Whether anything, a link included, is at the path (lstat).
  bool Exists(const std::string& path);
  // stat of the path; false when it fails.
  bool Stat(const std::string& path, struct stat& info);

 private:
  enum class Listed { Absent, Present, Unknown };  // Unknown: the folder could not be listed
  Listed InterLookUp(const std::string& path);

  struct Folder {
    bool listed = false;  // false: the folder could not be read, so every name is looked at
    std::unordered_set<std::string> names;
  };
  std::unordered_map<std::string, Folder> m_folders;  // by folder path, ending in "/"
  std::string m_strKey;                               // the folder of the last look-up
  const Folder* m_pLast = nullptr;                    // its entry
  std::string m_strName;
};

}  // namespace backup
}  // namespace zu
