// Media properties of a private copy.
#include "XMediaCore/MediaInfoCopy.h"

#include "filesystem/file_utility.h"
#include "filesystem/scoped_tmp.h"

namespace zu {
namespace media {

bool ReadPropertiesOfCopy(const std::string& source, const std::string& ext, bool* read, MediaCore_MediaInfo& info) {
  *read = false;
  zu::filesystem::scoped_tmp_dir folder;
  if (folder.path().empty())
    return false;
  const std::string copy = folder.path() + "test." + ext;
  // The copy crosses file systems (the source may lie anywhere).
  if (!zu::filesystem::file_utility::copy_file_replacing(source.c_str(), copy.c_str()))
    return false;
  const MediaInfoRead result = ReadMediaInfo(copy, info);
  *read = result == MediaInfoRead::kRead;
  return result != MediaInfoRead::kOutOfBounds;
}

}  // namespace media
}  // namespace zu
