// GUID temporary names and the recursive folder listing.
#include "filesystem/XFileSystem.h"

#include <sys/stat.h>

#include <cerrno>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>

#include "GUIDHelp.h"
#include "filesystem/path_utility.h"

// Makes temporary names and folders below the area that path_utility prepares, and lists folders
// into shared records. GetTmpDir takes its name from GetTmpFile and creates the folder, while a
// caller of GetTmpFile must create the file itself. The listing calls itself for subfolders with
// depth raised by one, and all levels append to the same list and add to the same total, neither
// of which is cleared first.
std::string CXFileSystem::GetTmpFile() {
  return zu::filesystem::path_utility::get_tmp_area() + CGUIDHelp::CreateGUID_N();
}

std::string CXFileSystem::GetTmpDir() {
  std::string dir = GetTmpFile();
  // mkdir fails when anything already has this name, so a returned folder was made by this call.
  if (mkdir(dir.c_str(), 0700) != 0)
    throw boost::filesystem::filesystem_error("cannot make a temporary folder", boost::filesystem::path(dir),
                                              boost::system::error_code(errno, boost::system::generic_category()));
  return dir;
}

void CXFileSystem::RecurseEnumFilePathEx(EnumType flags, std::string folder, int depth, int limit,
                                         std::list<boost::shared_ptr<FileEnumInfo>>& out, long long* total) {
  namespace fs = boost::filesystem;
  for (fs::directory_iterator it(folder), end; it != end; ++it) {
    const std::string name = it->path().filename().string();
    const std::string path = zu::filesystem::path_utility::combine(folder.c_str(), name.c_str(), "/");
    // status follows links, so a link to a folder counts as a folder; a dangling link is neither
    // kind and is skipped.
    fs::file_status st = fs::status(it->path());
    if (fs::is_directory(st)) {
      if (flags & EnumType_Dir) {
        auto rec = boost::make_shared<FileEnumInfo>();
        rec->m_strPath = path;
        rec->m_nType = 2;
        out.push_back(rec);
      }
      // The descent does not depend on flags, so a listing of files alone still reaches those in
      // subfolders. Depth 0 with limit 1 covers the folder and its direct subfolders.
      if (depth < limit)
        RecurseEnumFilePathEx(flags, path, depth + 1, limit, out, total);
    } else if (fs::is_regular_file(st) && (flags & EnumType_File)) {
      auto rec = boost::make_shared<FileEnumInfo>();
      rec->m_strPath = path;
      rec->m_llSize = static_cast<long long>(fs::file_size(it->path()));
      rec->m_nType = 1;
      out.push_back(rec);
      if (total != nullptr)
        *total += rec->m_llSize;
    }
  }
}
