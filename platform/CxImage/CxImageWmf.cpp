// Windows metafiles through libwmf: the drawing is played onto a picture of its own size at screen resolution
// (libwmf hands it over as a PNG in memory). Metafiles are not written; enhanced metafiles are not read.
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cstdlib>
#include <memory>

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

struct InterApiFree {
  void operator()(wmfAPI* api) const { wmf_api_destroy(api); }
};

// libwmf's PNG, collected in memory; a file above the bound fails the call.
int InterSink(void* context, char* buffer, int length) {
  return AppendBounded(*static_cast<std::vector<uint8_t>*>(context), buffer, length);
}

}  // namespace

bool IsWmf(const uint8_t* data, size_t size) {
  if (size >= kPlaceableHeader && Le32(data) == kPlaceableKey)
    return true;
  // A standard header: in memory (1) or on disk (2), nine words long, version 1 or 3.
  return size >= kStandardHeader && (Le16(data) == 1 || Le16(data) == 2) && Le16(data + 2) == kHeaderWords &&
         (Le16(data + 4) == 0x0100 || Le16(data + 4) == 0x0300);
}

bool DecodeWmf(const uint8_t* data, size_t size, Picture& picture) {
  if (!IsWmf(data, size))
    return false;
  // Nothing libwmf says is printed; errors it can go on from are passed over.
  wmfAPI_Options options{};
  options.function = wmf_gd_function;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* created = nullptr;
  if (wmf_api_create(&created, flags, &options) != wmf_E_None) {
    if (created != nullptr)
      wmf_api_destroy(created);
    return false;
  }
  std::unique_ptr<wmfAPI, InterApiFree> api(created);
  wmf_gd_t* device = WMF_GD_GetData(api.get());
  if ((device->flags & WMF_GD_SUPPORTS_PNG) == 0 ||
      wmf_mem_open(api.get(), const_cast<unsigned char*>(data), static_cast<long>(size)) != wmf_E_None)
    return false;
  wmfD_Rect box;
  unsigned int width = 0, height = 0;
  if (wmf_scan(api.get(), 0, &box) != wmf_E_None ||
      wmf_display_size(api.get(), &width, &height, kDotsPerInch, kDotsPerInch) != wmf_E_None ||
      !SizeAllowed(width, height))
    return false;
  // A placeable file states its frame (left, top, right, bottom and units an inch): the picture is all of it, not
  // only what is drawn.
  const int inch = Le16(data + 14);
  if (Le32(data) == kPlaceableKey && inch > 0) {
    const auto side = [&](size_t at) {
      return std::abs(static_cast<int16_t>(Le16(data + at + 4)) - static_cast<int16_t>(Le16(data + at)));
    };
    box.TL.x = box.TL.y = 0;
    box.BR.x = static_cast<float>(side(6) * kPointsPerInch / inch);
    box.BR.y = static_cast<float>(side(8) * kPointsPerInch / inch);
  }
  std::vector<uint8_t> png;
  device->type = wmf_gd_png;
  device->flags |= WMF_GD_OUTPUT_MEMORY | WMF_GD_OWN_BUFFER;
  device->sink.context = &png;
  device->sink.function = InterSink;
  device->bbox = box;
  device->width = width;
  device->height = height;
  if (wmf_play(api.get(), 0, &box) != wmf_E_None)
    return false;
  api.reset();
  return DecodePng(png.data(), png.size(), picture);
}

}  // namespace cximage
