// Temporary names from GUIDs and the recursive folder listing into FileEnumInfo records.
// Stateless; safe for concurrent use.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

// Selection of the folder listing: bit 0 files, bit 1 folders.
enum EnumType {
  EnumType_File = 1,
  EnumType_Dir = 2,
  EnumType_All = 3,
  EnumType_DirByPath = 4,  // with EnumType_Dir: CFileEnum::RecurseEnumFilePathEx lists folders by full path
  EnumType_AllByPath = 7,
};

// One listed entry.
struct FileEnumInfo {
  std::string m_strPath;
  long long m_llSize = 0;
  int m_nType = 0;  // 1 file, 2 folder
};

class CXFileSystem {
 public:
  // The temporary area (checked as get_tmp_area does) joined with a new 32-digit GUID; nothing else is made.
  static std::string GetTmpFile();
  // GetTmpFile, made as a new private folder.
  static std::string GetTmpDir();
  // Appends the folder's entries depth-first, pre-order, with full paths; descends while depth < limit.
  // Adds file sizes to *total when total is not null. Unreadable folders throw boost::filesystem::filesystem_error.
  static void RecurseEnumFilePathEx(EnumType flags, std::string folder, int depth, int limit,
                                    std::list<boost::shared_ptr<FileEnumInfo>>& out, long long* total);
};
