// Picture conversion: same-type copies.
#include "XImageCore/XImageCore.h"

#include <algorithm>
#include <cctype>

#include <boost/filesystem.hpp>

namespace {

std::string InterType(const std::string& path) {
  std::string ext = boost::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpeg" ? ".jpg" : ext == ".tif" ? ".tiff" : ext;
}

}  // namespace

bool ImageCore_ConvertPic(const std::string& source, const std::string& destination) {
  if (InterType(source).empty() || InterType(source) != InterType(destination))
    return false;
  boost::system::error_code error;
  boost::filesystem::copy_file(source, destination, boost::filesystem::copy_option::overwrite_if_exists, error);
  return !error;
}
