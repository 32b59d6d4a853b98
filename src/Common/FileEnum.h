// Listing of a local folder, or of its whole tree down to a depth limit, into FileEnumInfo records.
// No shared state: the operations may run on any thread, each on its own list.
#pragma once

#include "filesystem/XFileSystem.h"

#include <boost/shared_ptr.hpp>
#include <list>
#include <string>

class CFileEnum {
 public:
  // Appends the folder's direct entries that the flags select, by name (files with their size).
  static void RecurseEnumFileNameEx(EnumType eFlags, const std::string strFolder,
                                    std::list<boost::shared_ptr<FileEnumInfo>>& listInfo);
  // Appends the folder's tree depth-first: folders by name (by full path with EnumType_DirByPath), each
  // followed by its subtree while nDepth < nLimit; files by full path with their size, which is added to
  // *pTotal when given.
  // A folder that is one of its own ancestors (through a link) is listed but not entered again.
  static void RecurseEnumFilePathEx(EnumType eFlags, const std::string strFolder, int nDepth, int nLimit,
                                    std::list<boost::shared_ptr<FileEnumInfo>>& listInfo, unsigned long long* pTotal);
};
