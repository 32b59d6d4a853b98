// Windows metafiles through libwmf: the drawing is played onto a picture of its own size at screen resolution
// (libwmf hands it over as a PNG in memory). Metafiles are not written; enhanced metafiles are not read.
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr double kDotsPerInch = 96;
// libwmf's device units.
constexpr double kPointsPerInch = 72;
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableHeader = 22;
constexpr uint16_t kHeaderWords = 9;
constexpr size_t kStandardHeader = 18;
// A record: its size in 16-bit words (4 bytes, itself included) and its function (2 bytes).
constexpr size_t kRecordHead = 6;
constexpr uint16_t kEndRecord = 0;
// A drawing still playing after this long is refused: a few kilobytes of records can each fill the whole picture.
constexpr std::chrono::seconds kMaxPlayTime{5};

struct InterApiFree {
  void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

// libwmf's PNG, collected in memory; a file above the bound fails the call.
int InterSink(void* context, char* buffer, int length) {
  return AppendBounded(*static_cast<std::vector<uint8_t>*>(context), buffer, length);
}

// libwmf's call after each record: non-zero stops the play once its deadline has passed.
int InterWithinDeadline(void* context, float) {
  return std::chrono::steady_clock::now() > *static_cast<const std::chrono::steady_clock::time_point*>(context);
}

// Checks that the header and every record up to the end record lie in the file, and writes into the copy the
// true size of the whole and of its largest record: libwmf sizes its buffers by what the header claims.
bool InterMendHeader(std::vector<uint8_t>& file) {
  const size_t header = Le32(file.data()) == kPlaceableKey ? kPlaceableHeader : 0;
  size_t at = header + kStandardHeader;
  uint64_t largest = 0;
  for (;;) {
    if (file.size() < at + kRecordHead)
      return false;
    const uint64_t words = Le32(&file[at]);
    const uint16_t function = Le16(&file[at + 4]);
    if (words * 2 < kRecordHead || words > (file.size() - at) / 2)
      return false;
    largest = std::max(largest, words);
    at += static_cast<size_t>(words * 2);
    if (function == kEndRecord)
      break;
  }
  PutLe32(&file[header + 6], static_cast<uint32_t>((at - header) / 2));
  PutLe32(&file[header + 12], static_cast<uint32_t>(largest));
  return true;
}

// Plays the metafile (its header mended) onto libwmf's PNG, collected into `png`.
bool InterPlay(std::vector<uint8_t>& file, std::vector<uint8_t>& png) {
  // Nothing libwmf says is printed; errors it can go on from are passed over.
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  // libwmf draws text through its copy of gd, whose font cache is process-wide: one metafile is played at a time.
  static std::mutex playing;
  std::lock_guard<std::mutex> guard(playing);
  wmfAPI* created = nullptr;
  if (wmf_api_create(&created, flags, &options) != wmf_E_None) {
    if (created != nullptr)
      wmf_api_destroy(created);
    return false;
  }
  std::unique_ptr<wmfAPI, InterApiFree> api(created);
  wmf_gd_t* device = WMF_GD_GetData(api.get());
  if ((device->flags & WMF_GD_SUPPORTS_PNG) == 0 ||
      wmf_mem_open(api.get(), file.data(), static_cast<long>(file.size())) != wmf_E_None)
    return false;
  wmfD_Rect box;
  unsigned int width = 0, height = 0;
  if (wmf_scan(api.get(), 0, &box) != wmf_E_None ||
      wmf_display_size(api.get(), &width, &height, kDotsPerInch, kDotsPerInch) != wmf_E_None ||
      !SizeAllowed(width, height))
    return false;
  // A placeable file states its frame (left, top, right, bottom and units an inch): the picture is all of it, not
  // only what is drawn.
  const int inch = Le16(&file[14]);
  if (Le32(file.data()) == kPlaceableKey && inch > 0) {
    const auto side = [&](size_t at) {
      return std::abs(static_cast<int16_t>(Le16(&file[at + 4])) - static_cast<int16_t>(Le16(&file[at])));
    };
    box.TL.x = box.TL.y = 0;
    box.BR.x = static_cast<float>(side(6) * kPointsPerInch / inch);
    box.BR.y = static_cast<float>(side(8) * kPointsPerInch / inch);
  }
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = InterSink;
  device->bbox = box;
  device->width = width;
  device->height = height;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kMaxPlayTime;
  wmf_status_function(api.get(), &deadline, InterWithinDeadline);
  return wmf_play(api.get(), 0, &box) == wmf_E_None;
}

}  // namespace

bool IsWmf(const uint8_t* data, size_t size) {
  // The standard header, after the placeable one where there is one: in memory (1) or on disk (2), nine words
  // long, version 1 or 3.
  if (size >= kPlaceableHeader && Le32(data) == kPlaceableKey) {
    data += kPlaceableHeader;
    size -= kPlaceableHeader;
  }
  return size >= kStandardHeader && (Le16(data) == 1 || Le16(data) == 2) && Le16(data + 2) == kHeaderWords &&
         (Le16(data + 4) == 0x0100 || Le16(data + 4) == 0x0300);
}

bool DecodeWmf(const uint8_t* data, size_t size, Picture& picture) {
  if (!IsWmf(data, size))
    return false;
  std::vector<uint8_t> file(data, data + size);
  std::vector<uint8_t> png;
  return InterMendHeader(file) && InterPlay(file, png) && DecodePng(png.data(), png.size(), picture);
}

}  // namespace cximage
