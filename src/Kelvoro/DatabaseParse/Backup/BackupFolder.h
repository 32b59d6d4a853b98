// Backup folders on the computer: phone names confined to the folder, the case-insensitive look-up of its property
// lists, the marks of a backup and the bounds on what a phone may send into one.
#pragma once

#include <cstddef>
#include <string>

#include "filesystem/file_descriptor.h"

namespace zu {
namespace backup {

// Longest file name a phone may announce; payloads pass one buffer of at most kPayloadBuffer bytes.
constexpr size_t kMaxNameLength = 64 * 1024;
constexpr size_t kPayloadBuffer = 2 * 1024 * 1024;

// The summary file as the backup session writes it; readers find it in any letter case.
constexpr char kInfoPlistName[] = "Info.plist";

// The name with its first occurrence of prefix (letter case aside) taken out; unchanged without one.
std::string RemovePrefix(const std::string& name, const std::string& prefix);

using filesystem::CFileDescriptor;

// The path of the folder's entry whose name equals name regardless of letter case ("Info.Plist" finds
// "Info.plist"); folder + "/" + name when there is none.
std::string FindBackupFile(const std::string& folder, const std::string& name);
// True when the folder holds the mark every reader requires, Info.plist (any letter case; the session writes it
// first, so an earlier capture has it too), and nothing but a backup's own entries: its property lists and
// manifests, stored files and their two-digit folders, the phone's snapshot folder.
bool IsBackupFolder(const std::string& folder);

// Copies a file, or a folder with its files and folders, to a new path; links and special files are left out.
// False when something could not be read or made (what was copied stays).
bool CopyEntry(const std::string& from, const std::string& to);

// The folder of one session, resolved once; names below it are refused when they would leave it, pass a link or
// (unless allowed) name the folder itself.
class CBackupRoot {
 public:
  // False when the folder does not exist.
  bool Reset(const std::string& folder);
  void Clear() { m_strRoot.clear(); }
  const std::string& Path() const { return m_strRoot; }
  // The local path of a relative name; false when it is refused.
  bool Resolve(const std::string& relative, std::string& local, bool allowRoot) const;

 private:
  std::string m_strRoot;  // canonical, without a trailing "/"
};

}  // namespace backup
}  // namespace zu
