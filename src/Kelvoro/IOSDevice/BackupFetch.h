// The wanted-files map of one fetch by selective backup: device path or file name to the local copy. The copies the
// backup left in the temporary area go, with the folder holding them, when the holder goes.
#pragma once

#include <initializer_list>
#include <map>
#include <string>

#include "filesystem/scoped_tmp.h"

class CBackupFetch {
 public:
  // Code of a backup that stopped because every wanted file had arrived; 0 is the other success.
  static constexpr int kAllArrived = 2010;

  CBackupFetch(std::initializer_list<const char*> keys) {
    for (const char* key : keys)
      m_mapFiles[key];
  }
  ~CBackupFetch() {
    for (const auto& entry : m_mapFiles) {
      if (!m_bKeep)
        zu::filesystem::remove_tmp_holder(entry.second);
    }
  }
  CBackupFetch(const CBackupFetch&) = delete;
  CBackupFetch& operator=(const CBackupFetch&) = delete;

  static bool Succeeded(int code) { return code == 0 || code == kAllArrived; }
  std::map<std::string, std::string>& Files() { return m_mapFiles; }
  // Leaves the copies where they are (their paths were handed on).
  void Keep() { m_bKeep = true; }
  // The local copy of a wanted file; "" when it did not arrive.
  std::string Path(const std::string& key) const {
    auto found = m_mapFiles.find(key);
    return found != m_mapFiles.end() ? found->second : std::string();
  }

 private:
  std::map<std::string, std::string> m_mapFiles;
  bool m_bKeep = false;
};
