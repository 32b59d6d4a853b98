// Media properties of a private copy.
#include "XMediaCore/MediaInfoCopy.h"

#include <boost/filesystem.hpp>

#include "filesystem/scoped_tmp.h"

namespace fs = boost::filesystem;

namespace zu {
namespace media {

bool ReadPropertiesOfCopy(const std::string& source, const std::string& ext, bool* read, MediaCore_MediaInfo& info) {
  *read = false;
  zu::filesystem::scoped_tmp_dir folder;
  if (folder.path().empty())
    return false;
  const std::string copy = folder.path() + "test." + ext;
  try {
    if (!fs::is_regular_file(source) || !fs::copy_file(source, copy, fs::copy_options::overwrite_existing))
      return false;
  } catch (const fs::filesystem_error&) {
    return false;
  }
  *read = MediaCore_GetMediaInfo(copy, info);
  return true;
}

}  // namespace media
}  // namespace zu
