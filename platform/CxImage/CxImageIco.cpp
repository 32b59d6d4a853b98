// Icons and cursors, our own code: the largest picture of the file (a bitmap with its mask, or a PNG) is read;
// pictures are written as one 32-bit bitmap with alpha and mask, or as one PNG when a side exceeds 256.
#include <cstring>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr size_t kHeader = 6;
constexpr size_t kEntry = 16;
constexpr uint16_t kIconType = 1, kCursorType = 2;
// The largest side a directory entry can state; 0 stands for it.
constexpr uint32_t kEntrySide = 256;

uint32_t InterSide(uint8_t stated) { return stated == 0 ? kEntrySide : stated; }

}  // namespace

bool IsIcon(const uint8_t* data, size_t size) {
  if (size < kHeader + kEntry || Le16(data) != 0 || (Le16(data + 2) != kIconType && Le16(data + 2) != kCursorType))
    return false;
  const uint16_t count = Le16(data + 4);
  return count > 0 && size >= kHeader + kEntry * count;
}

bool DecodeIco(const uint8_t* data, size_t size, Picture& picture) {
  if (!IsIcon(data, size))
    return false;
  const uint16_t count = Le16(data + 4);
  // Every picture must lie inside the file; the largest one (the deepest among equals) is read.
  const uint8_t* best = nullptr;
  uint64_t bestArea = 0, bestBytes = 0;
  uint16_t bestBits = 0;
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* entry = data + kHeader + kEntry * i;
    const uint64_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
    if (bytes == 0 || offset < kHeader + kEntry * count || offset > size || bytes > size - offset)
      return false;
    const uint64_t area = uint64_t{InterSide(entry[0])} * InterSide(entry[1]);
    const uint16_t bits = Le16(data + 2) == kIconType ? Le16(entry + 6) : 0;
    if (best == nullptr || area > bestArea || (area == bestArea && bits > bestBits)) {
      best = data + offset;
      bestArea = area;
      bestBits = bits;
      bestBytes = bytes;
    }
  }
  if (TypeFromContent(best, bestBytes) == CXIMAGE_FORMAT_PNG)
    return DecodePng(best, bestBytes, picture);
  return DecodeDib(best, bestBytes, 0, true, picture);
}

bool EncodeIco(const Picture& picture, std::vector<uint8_t>& out) {
  std::vector<uint8_t> image;
  if (picture.width > kEntrySide || picture.height > kEntrySide) {
    if (!EncodePng(picture, image))
      return false;
  } else {
    image = IconDib(picture);
  }
  std::vector<uint8_t> file(kHeader + kEntry, 0);
  PutLe16(&file[2], kIconType);
  PutLe16(&file[4], 1);
  uint8_t* entry = &file[kHeader];
  entry[0] = static_cast<uint8_t>(picture.width >= kEntrySide ? 0 : picture.width);
  entry[1] = static_cast<uint8_t>(picture.height >= kEntrySide ? 0 : picture.height);
  PutLe16(entry + 4, 1);
  PutLe16(entry + 6, 32);
  PutLe32(entry + 8, static_cast<uint32_t>(image.size()));
  PutLe32(entry + 12, static_cast<uint32_t>(kHeader + kEntry));
  file.insert(file.end(), image.begin(), image.end());
  out.swap(file);
  return true;
}

}  // namespace cximage
