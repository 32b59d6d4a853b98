// Photo thumbnails: the phone's own V2 picture of the photo scaled to cover the square and cut to its centre, else
// the thumbnail cache file whose format lies nearest to the requested edge.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "CxImage/CxImage.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "XImageCore/XImageCore.h"
#include "filesystem/path_utility.h"

namespace {

const char kV2Folder[] = "/PhotoData/Thumbnails/V2";
// Cache files whose format's width lies this far or farther from the edge are not taken.
constexpr int64_t kMaxCacheDistance = 10000;

// The phone's two names of a photo's V2 picture: under the photo's own path, then under its twin's (a movie's
// still, or a still's movie). The extension is that of the file name, dot included.
void InterV2Paths(const std::string& photo, int format, std::string& first, std::string& second) {
  const size_t slash = photo.rfind('/');
  size_t dot = photo.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    dot = photo.size();
  std::string extension = photo.substr(dot);
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string name = "/" + std::to_string(format) + ".JPG";
  first = kV2Folder + photo + name;
  second = kV2Folder + photo.substr(0, dot) + (extension == ".mov" ? ".JPG" : ".MOV") + name;
}

}  // namespace

CPhotoThumbnail* CSqlitePhotoDB_6X::NearestThumbnailCache(int edge) const {
  CPhotoThumbnail* nearest = nullptr;
  int64_t best = kMaxCacheDistance;
  for (const auto& cache : Thumbnails) {
    if (!cache || !cache->CacheFormat)
      continue;
    const int64_t distance = std::llabs(static_cast<int64_t>(cache->CacheFormat->appleWidth) - edge);
    if (distance < best) {
      best = distance;
      nearest = cache.get();
    }
  }
  return nearest;
}

bool CSqlitePhotoDB_6X::CreatePhotoThumbnail(int assetId, int edge, const std::string& path) {
  const bool made = InterMakeThumbnail(assetId, edge, path);
  if (!made)
    unlink(path.c_str());
  return made;
}

bool CSqlitePhotoDB_6X::InterMakeThumbnail(int assetId, int edge, const std::string& path) {
  if (edge < 1 || edge > kMaxThumbnailEdge)
    return false;
  const auto found = Items.find(assetId);
  if (found == Items.end() || !found->second)
    return false;
  const IOSPhotoItem& item = *found->second;
  std::string first, second;
  InterV2Paths(item.Path, DeviceThumbnailFormat, first, second);
  const std::string taken = FileSystem->FileExist(first) ? first : FileSystem->FileExist(second) ? second : "";
  if (taken.empty()) {
    CPhotoThumbnail* cache = NearestThumbnailCache(edge);
    return cache != nullptr && cache->CreatePhotoThumbnail(item.ThumbnailIndex, edge, path);
  }
  // The phone's picture is copied into the private temporary area under the output's extension, scaled there,
  // and only the cut square is written to the output path.
  zu::filesystem::scoped_tmp_dir folder;
  const std::string extension = zu::filesystem::path_utility::get_file_ext(path.c_str());
  const std::string copy = folder.path() + "v2" + (extension.empty() ? "" : "." + extension);
  if (folder.path().empty())
    return false;
  const int copied = InterCopyFromPhone(taken, copy);
  CxImage picture;
  if (!picture.Load(copy.c_str(), CxImage::GetTypeIdFromName(extension.c_str())) || copied != 0)
    return false;
  // The scaled picture covers the square (its shorter side becomes the edge); the cut keeps its centre.
  const int64_t width = picture.GetWidth(), height = picture.GetHeight();
  int64_t zoomWidth = edge, zoomHeight = edge, left = 0, top = 0;
  if (width < height) {
    zoomHeight = edge * height / width;
    top = (zoomHeight - edge) / 2;
  } else {
    zoomWidth = edge * width / height;
    left = (zoomWidth - edge) / 2;
  }
  // A failed scaling fails the thumbnail: cutting the unscaled picture would give a wrong square.
  return zoomWidth <= CxImage::kMaxSide && zoomHeight <= CxImage::kMaxSide &&
         ImageCore_ZoomPic(copy, copy, static_cast<int>(zoomWidth), static_cast<int>(zoomHeight),
                           CxImage::kResampleBilinear) &&
         ImageCore_CropPic(copy, path, static_cast<int>(left), static_cast<int>(top), edge, edge);
}
