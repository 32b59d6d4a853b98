// HEVC tile decoding with libde265 and the montage that joins, crops and rotates the tiles.
// Safe for concurrent use: each call owns its decoders; the tiles of all calls share one pool.
#pragma once

#include "Common/TavroExport.h"
#include "Srcs/reader_heif/ensure.h"

#include <mutex>
#include <vector>

// One decoded tile: luma size and packed 8-bit planes, chroma (width / 2) x (height / 2).
struct TileYuvImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> y;
  std::vector<unsigned char> u;
  std::vector<unsigned char> v;
};

// The joined picture after cropping and rotation, in I420: the luma plane width x height, then the
// U and V planes of ((width + 1) / 2) x ((height + 1) / 2) each, all packed.
struct YuvImage {
  int width = 0;
  int height = 0;
  int tile_rows = 0;
  int tile_columns = 0;
  int mosaic_width = 0;
  int mosaic_height = 0;
  std::vector<unsigned char> data;
};

// Serialises the creation and the release of HEVC decoders across the process.
std::mutex& decode_mtx();

// Decodes one Annex B item (parameter sets first); empty data gives an empty tile.
TAVRO_KELVORO_EXPORT TileYuvImage decode_tile(const std::vector<unsigned char>& data);

// Decodes the first rows x columns items in parallel; entry i is the tile of data[i]. Throws once the tiles' pixels
// together pass maxPixels (the tiles left are then not decoded), the reader's own bound when none is given.
TAVRO_KELVORO_EXPORT std::vector<TileYuvImage> decode_tiles(const std::vector<std::vector<unsigned char>>& data,
                                                            int rows, int columns);
TAVRO_KELVORO_EXPORT std::vector<TileYuvImage> decode_tiles(const std::vector<std::vector<unsigned char>>& data,
                                                            int rows, int columns, long long maxPixels);

// Joins the tiles row by row, crops to width x height (the size before rotation) and rotates by
// rotation degrees counterclockwise (90, 180, 270; other values leave the picture as it is).
TAVRO_KELVORO_EXPORT YuvImage montage_rotate(const std::vector<TileYuvImage>& tiles, int width, int height,
                                             int rotation, int rows, int columns);
