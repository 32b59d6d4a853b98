// TIFF pictures through libtiff; messages of the library are swallowed per file, never printed.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "XImageCore/ImageCodec.h"

namespace zu {
namespace image {

namespace {

// Rows per strip of written files.
constexpr uint32_t kRowsPerStrip = 64;

// A TIFF read from memory.
struct InterMemory {
  // Held by reference, so the vector has to outlive the open TIFF.
  const std::vector<uint8_t>& bytes;
  toff_t position = 0;
};

// Read callback for libtiff: copies what is left, up to size, and advances by that much. With 100
// bytes and position 90, a request for 20 gives 10 and the next one gives 0.
tmsize_t InterRead(thandle_t handle, void* buffer, tmsize_t size) {
  auto* memory = static_cast<InterMemory*>(handle);
  // Compared before subtracting, because toff_t is unsigned and the difference would wrap for a
  // position past the end.
  const toff_t left = memory->position < memory->bytes.size() ? memory->bytes.size() - memory->position : 0;
  const tmsize_t n = static_cast<tmsize_t>(std::min<toff_t>(left, static_cast<toff_t>(size)));
  if (n <= 0)
    return 0;
  memcpy(buffer, memory->bytes.data() + memory->position, static_cast<size_t>(n));
  memory->position += static_cast<toff_t>(n);
  return n;
}

tmsize_t InterNoWrite(thandle_t, void*, tmsize_t) { return 0; }

// A backward step arrives as a huge unsigned offset and works by wrap-around: position 10 with a
// step of -4 gives 6. A target past the end is kept, and InterRead answers it with 0 bytes.
toff_t InterSeek(thandle_t handle, toff_t offset, int whence) {
  auto* memory = static_cast<InterMemory*>(handle);
  const toff_t base = whence == SEEK_CUR ? memory->position : whence == SEEK_END ? memory->bytes.size() : 0;
  memory->position = base + offset;
  return memory->position;
}

// Nothing to release: the bytes belong to the caller of DecodeTiff.
int InterClose(thandle_t) { return 0; }

toff_t InterSize(thandle_t handle) { return static_cast<InterMemory*>(handle)->bytes.size(); }

// A non-zero result tells libtiff that the message is dealt with, so its global handlers are not
// called.
int InterQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct InterOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct InterTiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

std::unique_ptr<TIFFOpenOptions, InterOptionsFree> InterQuietOptions() {
  std::unique_ptr<TIFFOpenOptions, InterOptionsFree> options(TIFFOpenOptionsAlloc());
  if (options) {
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), InterQuiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), InterQuiet, nullptr);
    // Caps a single libtiff allocation at 268435456 bytes, the RGBA size of the largest allowed
    // picture, so a damaged file cannot ask for more at once.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kMaxPicturePixels * 4));
  }
  return options;
}

}  // namespace

bool DecodeTiff(const std::vector<uint8_t>& bytes, Picture& picture) {
  auto options = InterQuietOptions();
  if (!options)
    return false;
  // Declared before tiff, as options is, so that it is destroyed only after TIFFClose has run.
  InterMemory memory{bytes};
  // The "m" in the mode turns memory mapping off, which fits the null map callbacks.
  std::unique_ptr<TIFF, InterTiffClose> tiff(TIFFClientOpenExt("picture", "rm", &memory, InterRead, InterNoWrite,
                                                               InterSeek, InterClose, InterSize, nullptr, nullptr,
                                                               options.get()));
  uint32_t width = 0, height = 0;
  if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) || !PictureSizeAllowed(width, height))
    return false;
  uint16_t extra = 0;
  uint16_t* kinds = nullptr;
  // An extra sample of whatever kind counts as alpha; kinds is fetched only because libtiff
  // returns both values together.
  const bool alpha = TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0;
  std::vector<uint32_t> raster(static_cast<size_t>(width) * height);
  // Asks for the top row first, as Picture needs. The final 0 lets libtiff go on after an error in
  // the image data.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0))
    return false;
  std::vector<uint8_t> rgba(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    // Each raster element packs one pixel; the macros take it apart by shifts, so the result does
    // not depend on the host's byte order.
    rgba[i * 4] = static_cast<uint8_t>(TIFFGetR(raster[i]));
    rgba[i * 4 + 1] = static_cast<uint8_t>(TIFFGetG(raster[i]));
    rgba[i * 4 + 2] = static_cast<uint8_t>(TIFFGetB(raster[i]));
    rgba[i * 4 + 3] = static_cast<uint8_t>(TIFFGetA(raster[i]));
  }
  picture.width = width;
  picture.height = height;
  picture.hasAlpha = alpha;
  picture.rgba.swap(rgba);
  return true;
}

bool EncodeTiff(const Picture& picture, const std::string& path) {
  auto options = InterQuietOptions();
  if (!options)
    return false;
  std::unique_ptr<TIFF, InterTiffClose> tiff(TIFFOpenExt(path.c_str(), "w", options.get()));
  if (!tiff)
    return false;
  // Sizes the row buffer and the copy below, so it has to agree with the tags set here.
  const uint16_t samples = picture.hasAlpha ? 4 : 3;
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, picture.width);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, picture.height);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  // RGB accounts for three samples, so the fourth has to be declared; unassociated means that the
  // colours are not multiplied by alpha.
  if (picture.hasAlpha) {
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * samples);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* source = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
    // With 3 samples the alpha byte is left behind: pixel 2 goes from source bytes 8-10 to row
    // bytes 6-8.
    for (uint32_t x = 0; x < picture.width; ++x)
      memcpy(&row[static_cast<size_t>(x) * samples], source + static_cast<size_t>(x) * 4, samples);
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0)
      return false;
  }
  // Flushed explicitly because TIFFClose returns nothing, and a failed last write would go
  // unnoticed.
  return TIFFFlush(tiff.get()) == 1;
}

}  // namespace image
}  // namespace zu
