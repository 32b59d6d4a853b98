// Entry points of the HEIF decoder: the pipeline from file to picture, I420 copies and ARGB conversion.
#include "Srcs/reader_heif/reader_heif.h"

#include "Common/TextUtility.h"
#include "Common/WriteLog.h"
#include "Srcs/reader_heif/measure.h"
#include "heif_reader/HeifLimits.h"

#include <libyuv.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <unistd.h>

namespace {

// Timing and data lines go to the library's log: a host's standard output is its own.
void Line(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

std::wstring Wide(const char* text) {
  std::wstring wide;
  zu::text::transcode::UTF8_to_Unicode(text, static_cast<unsigned>(std::strlen(text)), wide);
  return wide;
}

// The failure line, written wide on standard error through a stream of its own: a wide write to the process's
// stderr would orient it, and every later narrow line of the host would be dropped.
void ReportFailure(const char* path, const std::exception& e) {
  const int fd = dup(STDERR_FILENO);
  if (fd < 0)
    return;
  FILE* err = fdopen(fd, "w");
  if (err == nullptr) {
    close(fd);
    return;
  }
  std::fwprintf(err, L"processing '%ls': %ls\n", Wide(path).c_str(), Wide(e.what()).c_str());
  std::fclose(err);
}

// The steps after the selection: decode the tiles and join them into the picture, refused when its declared size
// or its tiles pass maxPixels.
void DecodeAndJoin(const std::vector<std::vector<unsigned char>>& items, int width, int height, int rotation, int rows,
                   int columns, long long maxPixels, YuvImage& image) {
  if (items.empty())
    return;
  HEIF_ENSURE(static_cast<long long>(width) * height <= maxPixels);
  std::vector<TileYuvImage> tiles;
  Line("decode_tiles: " +
       std::to_string(measure<>::execution([&] { tiles = decode_tiles(items, rows, columns, maxPixels); })));
  if (tiles.empty())
    return;
  Line("montage_rotate: " + std::to_string(measure<>::execution(
                                [&] { image = montage_rotate(tiles, width, height, rotation, rows, columns); })));
}

YuvImage raw_get_i420_image(const char* path, long long maxPixels) {
  YuvImage image;
  std::vector<std::vector<unsigned char>> items;
  int width = 0, height = 0, rotation = 0, rows = 1, columns = 1;
  try {
    Line("read_heif: " + std::to_string(measure<>::execution(
                             [&] { items = read_heif(path, width, height, rotation, rows, columns); })));
    Line("heif data: " + std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(rows) + "x" +
         std::to_string(columns) + ", " + std::to_string(rotation));
    DecodeAndJoin(items, width, height, rotation, rows, columns, maxPixels, image);
  } catch (const std::exception& e) {
    ReportFailure(path, e);
  }
  return image;
}

YuvImage raw_get_i420_image_thumb(const char* path) {
  YuvImage image;
  std::vector<std::vector<unsigned char>> items;
  int width = 0, height = 0, rotation = 0, rows = 1, columns = 1;
  try {
    Line("read_heif_thumb: " + std::to_string(measure<>::execution(
                                   [&] { items = read_heif_thumb(path, width, height, rotation, rows, columns); })));
    Line("heif thumb data: " + std::to_string(width) + "x" + std::to_string(height) + ", " + std::to_string(rotation));
    DecodeAndJoin(items, width, height, rotation, rows, columns, heif_reader::kMaxImagePixels, image);
  } catch (const std::exception& e) {
    ReportFailure(path, e);
  }
  return image;
}

// The picture copied into a new buffer; null without a picture or on failure.
const unsigned char* CopyOut(const char* path, const YuvImage& image, int& width, int& height) {
  if (image.data.empty())
    return nullptr;
  unsigned char* buffer = nullptr;
  try {
    Line("copy: " + std::to_string(measure<>::execution([&] {
           buffer = new unsigned char[image.data.size()];
           std::memcpy(buffer, image.data.data(), image.data.size());
         })));
  } catch (const std::exception& e) {
    delete[] buffer;
    ReportFailure(path, e);
    return nullptr;
  }
  width = image.width;
  height = image.height;
  return buffer;
}

// The picture converted to ARGB (bytes blue, green, red, alpha 255) in a new buffer; null on failure.
const unsigned char* ConvertOut(const char* path, const YuvImage& image, int& width, int& height) {
  if (image.data.empty())
    return nullptr;
  unsigned char* buffer = nullptr;
  int result = -1;
  try {
    Line("color convert: " + std::to_string(measure<>::execution([&] {
           const long long stride = ((4LL * image.width + 3) / 4) * 4;
           buffer = new unsigned char[static_cast<std::size_t>(stride * image.height)];
           result = libyuv::ConvertToARGB(image.data.data(), image.data.size(), buffer, static_cast<int>(stride), 0, 0,
                                          image.width, image.height, image.width, image.height, libyuv::kRotate0,
                                          libyuv::FOURCC_I420);
         })));
  } catch (const std::exception& e) {
    ReportFailure(path, e);
    result = -1;
  }
  if (result != 0) {
    delete[] buffer;
    return nullptr;
  }
  width = image.width;
  height = image.height;
  return buffer;
}

const unsigned char* get_i420_image(const char* path, long long maxPixels, int& width, int& height) {
  return CopyOut(path, raw_get_i420_image(path, maxPixels), width, height);
}
const unsigned char* get_i420_image_thumb(const char* path, int& width, int& height) {
  return CopyOut(path, raw_get_i420_image_thumb(path), width, height);
}
const unsigned char* get_rgba_image(const char* path, int& width, int& height) {
  return ConvertOut(path, raw_get_i420_image(path, heif_reader::kMaxImagePixels), width, height);
}
const unsigned char* get_rgba_image_thumb(const char* path, int& width, int& height) {
  return ConvertOut(path, raw_get_i420_image_thumb(path), width, height);
}

}  // namespace

const unsigned char* fn_reader_heif_image_i420(const char* path, int& width, int& height) {
  return path ? get_i420_image(path, heif_reader::kMaxImagePixels, width, height) : nullptr;
}
const unsigned char* fn_reader_heif_image_i420_within(const char* path, long long maxPixels, int& width, int& height) {
  return path ? get_i420_image(path, maxPixels, width, height) : nullptr;
}
const unsigned char* fn_reader_heif_image_thumb_i420(const char* path, int& width, int& height) {
  return path ? get_i420_image_thumb(path, width, height) : nullptr;
}
const unsigned char* fn_reader_heif_image_argb(const char* path, int& width, int& height) {
  return path ? get_rgba_image(path, width, height) : nullptr;
}
const unsigned char* fn_reader_heif_image_thumb_argb(const char* path, int& width, int& height) {
  return path ? get_rgba_image_thumb(path, width, height) : nullptr;
}
void fn_delete(const unsigned char* buffer) { delete[] buffer; }
