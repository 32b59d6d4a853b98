// The image core over the CxImage layer: each call reads into its own picture objects and saves one file.
#include "XImageCore/XImageCore.h"

#include <vector>

#include "CxImage/CxImage.h"
#include "filesystem/path_utility.h"
#include "filesystem/bounded_read.h"
#include "filesystem/file_utility.h"

namespace {

// The format a path's extension names.
unsigned int InterFormatOf(const std::string& path) {
  return CxImage::GetTypeIdFromName(zu::filesystem::path_utility::get_file_ext(path.c_str()).c_str());
}

bool InterLoad(const std::string& path, CxImage& image) { return image.Load(path.c_str(), InterFormatOf(path)); }

// The target format comes from the destination's extension, so a different extension converts the
// picture.
bool InterSave(const CxImage& image, const std::string& path) {
  return image.IsValid() && image.Save(path.c_str(), InterFormatOf(path));
}

// Each step runs only if the one before succeeded, so nothing is saved after a failed load or
// resample.
bool InterZoom(const std::string& source, const std::string& destination, long width, long height, int mode) {
  CxImage image;
  CxImage zoomed;
  return InterLoad(source, image) && image.Resample(width, height, mode, &zoomed) && InterSave(zoomed, destination);
}

}  // namespace

// Scales by factors, with bilinear resampling: a 101 by 50 picture at 0.5 comes to 50.5 by 25 and
// is saved as 50 by 25.
bool ImageCore_ZoomPic(const std::string& source, const std::string& destination, float xFactor, float yFactor) {
  CxImage image;
  if (!InterLoad(source, image))
    return false;
  // Single-precision products truncated toward zero; out-of-range results give no picture.
  const float width = static_cast<float>(static_cast<int>(image.GetWidth())) * xFactor;
  const float height = static_cast<float>(static_cast<int>(image.GetHeight())) * yFactor;
  // The negated form also refuses NaN, for which each comparison is false; the limits keep the
  // casts to long in range.
  if (!(width >= 1 && height >= 1 && width <= CxImage::kMaxSide && height <= CxImage::kMaxSide))
    return false;
  CxImage zoomed;
  return image.Resample(static_cast<long>(width), static_cast<long>(height), CxImage::kResampleBilinear, &zoomed) &&
         InterSave(zoomed, destination);
}

// Takes the target size in pixels; the two sides are independent, so the proportions may change.
bool ImageCore_ZoomPic(const std::string& source, const std::string& destination, int width, int height, int mode) {
  return InterZoom(source, destination, width, height, mode);
}

// Turns a corner and a size into edges: x 10 with width 30 gives the right edge 40.
// ImageCore_CropPic2 takes the edges directly.
bool ImageCore_CropPic(const std::string& source, const std::string& destination, int x, int y, int width, int height) {
  CxImage image;
  CxImage cut;
  // The edges in 64 bits: x + width cannot overflow.
  return InterLoad(source, image) &&
         image.Crop(x, y, static_cast<long>(x) + width, static_cast<long>(y) + height, &cut) &&
         InterSave(cut, destination);
}

bool ImageCore_CropPic2(const std::string& source, const std::string& destination, int left, int top, int right,
                        int bottom) {
  CxImage image;
  CxImage cut;
  return InterLoad(source, image) && image.Crop(left, top, right, bottom, &cut) && InterSave(cut, destination);
}

// When the formats already match, the bytes are copied instead of encoded again, which avoids a
// further loss in formats such as JPEG. The decoding still comes first, so bytes that do not
// decode are not copied.
bool ImageCore_ConvertPic(const std::string& source, const std::string& destination) {
  // The bytes are read once: the picture is decoded from them and, in the destination's format, copied.
  std::vector<uint8_t> bytes;
  CxImage image;
  if (!zu::filesystem::read_whole_file(source, CxImage::kMaxFileBytes, bytes) ||
      !image.Decode(bytes.data(), bytes.size(), InterFormatOf(source)))
    return false;
  // Compares the type the decoded image reports, not the one the source's extension names.
  if (image.GetType() == InterFormatOf(destination))
    return zu::filesystem::file_utility::write_file_replacing(destination.c_str(), bytes.data(), bytes.size());
  return InterSave(image, destination);
}

// Decodes an encoded picture held in memory, with its format given by name, and saves it in the
// format of the destination's extension. The tests of data and size come first, so a negative size
// never reaches the cast to size_t.
bool ImageCore_DecodeMemPic(const char* data, int size, std::string format, const std::string& destination) {
  CxImage image;
  return data != nullptr && size > 0 &&
         image.Decode(reinterpret_cast<const uint8_t*>(data), static_cast<size_t>(size),
                      CxImage::GetTypeIdFromName(format.c_str())) &&
         InterSave(image, destination);
}
