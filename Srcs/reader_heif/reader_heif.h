// HEIF/HEIC still images decoded into I420 or ARGB buffers: the full image or its thumbnail.
// Safe for concurrent use; each call opens its own reader. Timing lines go to standard output,
// failures as one "processing '<path>': <reason>" line to the wide standard error stream.
#pragma once

#include "Common/TavroExport.h"
#include "Srcs/reader_heif/heif_tiles.h"

#include <string>
#include <vector>

// Each returns a new buffer (release it with fn_delete) and its size after rotation, or null.
TAVRO_KELVORO_EXPORT const unsigned char* fn_reader_heif_image_i420(const char* path, int& width, int& height);
TAVRO_KELVORO_EXPORT const unsigned char* fn_reader_heif_image_thumb_i420(const char* path, int& width, int& height);
TAVRO_KELVORO_EXPORT const unsigned char* fn_reader_heif_image_argb(const char* path, int& width, int& height);
TAVRO_KELVORO_EXPORT const unsigned char* fn_reader_heif_image_thumb_argb(const char* path, int& width, int& height);
// As fn_reader_heif_image_i420, for a picture whose declared size and decoded tiles stay within maxPixels: null,
// before its tiles are decoded or as soon as they pass it, beyond.
TAVRO_KELVORO_EXPORT const unsigned char* fn_reader_heif_image_i420_within(const char* path, long long maxPixels,
                                                                           int& width, int& height);
// Releases a buffer of the five above; null is ignored.
TAVRO_KELVORO_EXPORT void fn_delete(const unsigned char* buffer);

// The coded items of the full image (a grid's tiles in order, or one image) as Annex B streams.
// The out-values are written only where the file gives them. Throws on unreadable files.
TAVRO_KELVORO_EXPORT std::vector<std::vector<unsigned char>> read_heif(const std::string& path, int& width, int& height,
                                                                       int& rotation, int& rows, int& columns);
// The coded items of the thumbnail (a grid's tiles in order, or one image), as read_heif gives them; throws when
// the file marks thumbnails but none is found.
TAVRO_KELVORO_EXPORT std::vector<std::vector<unsigned char>> read_heif_thumb(const std::string& path, int& width,
                                                                             int& height, int& rotation, int& rows,
                                                                             int& columns);
