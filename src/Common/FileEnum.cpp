// Listing of a local folder, or of its whole tree down to a depth limit, into FileEnumInfo records.
#include "FileEnum.h"

#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

#include <dirent.h>
#include <sys/stat.h>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

using FileId = std::pair<dev_t, ino_t>;

enum class EntryKind { Skip, File, Folder };

// Folder when the file system reports a directory, links followed; every other readable entry is a file.
EntryKind KindOf(const std::string& path, FileId& id) {
  // stat follows links, so a link to a folder counts as a folder. A link whose target is missing
  // fails stat but passes lstat and is listed as a file, with id left as it was; an entry that
  // fails both is skipped.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0)
    return lstat(path.c_str(), &st) == 0 ? EntryKind::File : EntryKind::Skip;
  id = {st.st_dev, st.st_ino};
  return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::File;
}

boost::shared_ptr<FileEnumInfo> Record(const std::string& text, int type) {
  boost::shared_ptr<FileEnumInfo> info(new FileEnumInfo());
  info->m_strPath = text;
  info->m_nType = type;
  return info;
}

// The text to store and the path to measure are separate, because a listing by name still needs
// the full path to find the size.
boost::shared_ptr<FileEnumInfo> FileRecord(const std::string& text, const std::string& fullPath) {
  boost::shared_ptr<FileEnumInfo> info = Record(text, 1);
  info->m_llSize = zu::filesystem::file_utility::get_filesize(fullPath.c_str());
  return info;
}

// Calls visit(name, fullPath, kind, id) for each direct entry other than "." and "..".
template <typename Visit>
void ForEachEntry(const std::string& folder, Visit visit) {
  // A folder that cannot be opened is treated like an empty one: visit is not called and no error
  // is reported.
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir)
    return;
  while (dirent* entry = readdir(dir.get())) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
      continue;
    const std::string full = zu::filesystem::path_utility::combine(folder.c_str(), entry->d_name, "/");
    FileId id{};
    const EntryKind kind = KindOf(full, id);
    if (kind != EntryKind::Skip)
      visit(std::string(entry->d_name), full, kind, id);
  }
}

// Ancestors holds the identities of the folders on the path from the top to the current one, not
// of every folder seen. The lambda runs once per entry, so its returns only move on to the next
// entry.
void Walk(EnumType flags, const std::string& folder, int depth, int limit,
          std::list<boost::shared_ptr<FileEnumInfo>>& out, unsigned long long* total, std::vector<FileId>& ancestors) {
  ForEachEntry(folder, [&](const std::string& name, const std::string& full, EntryKind kind, const FileId& id) {
    if (kind == EntryKind::File) {
      if (flags & 1) {
        out.push_back(FileRecord(full, full));
        // A size of zero or less is left out, since a negative one would turn into a huge unsigned
        // number.
        if (total && out.back()->m_llSize > 0)
          *total += static_cast<unsigned long long>(out.back()->m_llSize);
      }
      return;
    }
    // The folder is recorded before its depth is tested, so one at the limit is listed but not
    // entered. With depth 0 and limit 1, the direct subfolders are entered and the folders inside
    // them only listed.
    if (flags & EnumType_Dir)
      out.push_back(Record(flags & EnumType_DirByPath ? full : name, 2));
    if (depth >= limit)
      return;
    // Device and inode are compared together, because an inode number is unique only within one
    // file system.
    for (const FileId& seen : ancestors)
      if (seen == id)
        return;
    ancestors.push_back(id);
    Walk(flags, full, depth + 1, limit, out, total, ancestors);
    // Removing the id on the way back lets a folder reached by two separate links be listed in
    // full both times; only a real cycle is stopped.
    ancestors.pop_back();
  });
}

}  // namespace

void CFileEnum::RecurseEnumFileNameEx(EnumType eFlags, const std::string strFolder,
                                      std::list<boost::shared_ptr<FileEnumInfo>>& listInfo) {
  ForEachEntry(strFolder, [&](const std::string& name, const std::string& full, EntryKind kind, const FileId&) {
    if (kind == EntryKind::File && (eFlags & 1))
      listInfo.push_back(FileRecord(name, full));
    else if (kind == EntryKind::Folder && (eFlags & 2))
      listInfo.push_back(Record(name, 2));
  });
}

void CFileEnum::RecurseEnumFilePathEx(EnumType eFlags, const std::string strFolder, int nDepth, int nLimit,
                                      std::list<boost::shared_ptr<FileEnumInfo>>& listInfo,
                                      unsigned long long* pTotal) {
  std::vector<FileId> ancestors;
  struct stat st {};
  // Seeding the list with the top folder catches a link inside the tree that leads back to it. The
  // total is only added to, so the caller sets its starting value.
  if (stat(strFolder.c_str(), &st) == 0)
    ancestors.push_back({st.st_dev, st.st_ino});
  Walk(eFlags, strFolder, nDepth, nLimit, listInfo, pTotal, ancestors);
}
