// TIFF pictures through libtiff over bytes in memory; the library's messages are swallowed per file and any
// error stops the read.
#include <tiffio.h>

#include <cstring>
#include <memory>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Rows per strip of written files.
constexpr uint32_t kRowsPerStrip = 64;

// libtiff's client calls over a file in memory.
MemoryFile& InterOf(thandle_t handle) { return *static_cast<MemoryFile*>(handle); }

tmsize_t InterRead(thandle_t handle, void* buffer, tmsize_t size) {
  return static_cast<tmsize_t>(InterOf(handle).Read(buffer, size > 0 ? static_cast<uint64_t>(size) : 0));
}

// Returning 0 reports a failed write to libtiff; without out every write is refused.
tmsize_t InterWrite(thandle_t handle, void* buffer, tmsize_t size) {
  MemoryFile& memory = InterOf(handle);
  if (!memory.out || size < 0 || !memory.Write(buffer, static_cast<uint64_t>(size)))
    return 0;
  return size;
}

// toff_t is unsigned, so a move back by 4 arrives as 2^64 - 4 and the addition wraps round to
// position - 4.
toff_t InterSeek(thandle_t handle, toff_t offset, int whence) {
  MemoryFile& memory = InterOf(handle);
  const uint64_t base = whence == SEEK_CUR ? memory.position : whence == SEEK_END ? memory.Size() : 0;
  memory.position = base + offset;
  return memory.position;
}

// Nothing to close: the MemoryFile belongs to the function that opened the picture.
int InterClose(thandle_t) { return 0; }

toff_t InterSize(thandle_t handle) { return InterOf(handle).Size(); }

// A nonzero result tells libtiff the message is dealt with, so its global handlers are not called.
int InterQuiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct InterOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
struct InterTiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using InterTiff = std::unique_ptr<TIFF, InterTiffClose>;

// The returned handle keeps the address of memory, so memory must outlive it; both callers declare
// it first and so destroy it last. The options can be freed on return because libtiff copies the
// settings while opening.
InterTiff InterOpen(MemoryFile& memory, const char* mode) {
  std::unique_ptr<TIFFOpenOptions, InterOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options)
    return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), InterQuiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), InterQuiet, nullptr);
  // No single allocation by libtiff may exceed four bytes for each of kMaxPixels pixels; a file
  // that asks for more fails to read.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(CxImage::kMaxPixels * 4));
  return InterTiff(TIFFClientOpenExt("picture", mode, &memory, InterRead, InterWrite, InterSeek, InterClose, InterSize,
                                     nullptr, nullptr, options.get()));
}

}  // namespace

bool DecodeTiff(const uint8_t* data, size_t size, Picture& picture) {
  MemoryFile memory;
  memory.in = data;
  memory.inSize = size;
  // The m turns off memory mapping, so the file's bytes come through InterRead and InterSeek.
  InterTiff tiff = InterOpen(memory, "rm");
  uint32_t width = 0, height = 0;
  if (!tiff || !TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
    return false;
  uint16_t extra = 0;
  uint16_t* kinds = nullptr;
  const bool alpha = TIFFGetField(tiff.get(), TIFFTAG_EXTRASAMPLES, &extra, &kinds) && extra > 0;
  Picture decoded;
  if (!Allocate(decoded, width, height, alpha))
    return false;
  // libtiff's raster is one 32-bit word a pixel, read into the pixels and spread into bytes in place.
  if (!TIFFReadRGBAImageOriented(tiff.get(), width, height, reinterpret_cast<uint32_t*>(decoded.rgba.data()),
                                 ORIENTATION_TOPLEFT, 1))
    return false;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
    uint8_t* pixel = &decoded.rgba[i * 4];
    uint32_t word = 0;
    // The word must be copied out before its four bytes are overwritten. The TIFFGet macros pick
    // channels by value, which gives R, G, B, A on either byte order.
    memcpy(&word, pixel, sizeof word);
    pixel[0] = static_cast<uint8_t>(TIFFGetR(word));
    pixel[1] = static_cast<uint8_t>(TIFFGetG(word));
    pixel[2] = static_cast<uint8_t>(TIFFGetB(word));
    pixel[3] = static_cast<uint8_t>(TIFFGetA(word));
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeTiff(const Picture& picture, std::vector<uint8_t>& out) {
  // Declared before tiff on purpose: an early return closes tiff first, and closing may still
  // write into encoded through memory.
  std::vector<uint8_t> encoded;
  MemoryFile memory;
  memory.out = &encoded;
  InterTiff tiff = InterOpen(memory, "w");
  if (!tiff)
    return false;
  const uint16_t samples = picture.alpha ? 4 : 3;
  TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, picture.width);
  TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, picture.height);
  TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tiff.get(), TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  // A picture 100 rows high gets two strips, of 64 and 36 rows.
  TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, kRowsPerStrip);
  if (picture.alpha) {
    // Unassociated means the colours are stored without being multiplied by alpha.
    const uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff.get(), TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * samples);
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* source = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
    // Takes the first three or four bytes of each RGBA pixel, so alpha drops out when there are
    // three samples.
    for (uint32_t x = 0; x < picture.width; ++x)
      memcpy(&row[static_cast<size_t>(x) * samples], source + static_cast<size_t>(x) * 4, samples);
    if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) < 0)
      return false;
  }
  // TIFFClose returns nothing, so a failure to write the last strip or the directory has to be
  // caught here.
  if (TIFFFlush(tiff.get()) != 1)
    return false;
  // Closing comes before the swap because it may still write to encoded. After any failure above,
  // out keeps its old content.
  tiff.reset();
  out.swap(encoded);
  return true;
}

}  // namespace cximage
