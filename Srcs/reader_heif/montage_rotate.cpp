// Joins decoded tiles into one I420 picture, cropped to the declared size and rotated, in one pass.
#include "Srcs/reader_heif/heif_tiles.h"

#include "heif_reader/HeifLimits.h"

#include <climits>
#include <cstring>

namespace {

// One plane of the mosaic: equally sized tile planes laid out row by row.
struct Tavro_PlaneMosaic {
  // Tile t covers mosaic row t / columns and column t % columns. The pointers borrow the tiles'
  // own buffers, so the decoded tiles must outlive the mosaic.
  std::vector<const unsigned char*> tiles;
  int tileWidth = 0;
  int tileHeight = 0;
  int columns = 0;
};

// Writes `count` samples walking the mosaic from (row, column) by `step` along a row
// (alongRow) or down a column, one tile segment at a time.
void WalkMosaic(const Tavro_PlaneMosaic& m, bool alongRow, int row, int column, int step, int count,
                unsigned char* out) {
  while (count > 0) {
    // The coordinates split into a tile and a place inside it. With tiles 512 wide, column 1030
    // falls in tile column 2 at inner column 6.
    const int inRow = row % m.tileHeight, inColumn = column % m.tileWidth;
    const unsigned char* p = m.tiles[static_cast<std::size_t>(row / m.tileHeight) * m.columns + column / m.tileWidth] +
                             static_cast<std::ptrdiff_t>(inRow) * m.tileWidth + inColumn;
    const int position = alongRow ? inColumn : inRow, extent = alongRow ? m.tileWidth : m.tileHeight;
    // Samples left in this tile, the current one included. At position 500 of 512 a forward walk
    // has 12 left and a backward walk 501.
    int segment = step > 0 ? extent - position : position + 1;
    if (segment > count)
      segment = count;
    const std::ptrdiff_t stride = alongRow ? step : static_cast<std::ptrdiff_t>(step) * m.tileWidth;
    // Stride 1 means the samples are neighbouring bytes and can be copied as a block; a turned or
    // backward walk has to pick them one by one.
    if (stride == 1) {
      std::memcpy(out, p, static_cast<std::size_t>(segment));
    } else {
      for (int k = 0; k < segment; ++k)
        out[k] = p[k * stride];
    }
    out += segment;
    // A backward walk that ends at the mosaic's edge leaves its coordinate at -1, which is
    // harmless because count is then 0 and the loop stops before using it.
    count -= segment;
    (alongRow ? column : row) += segment * step;
  }
}

// Writes one output plane of outWidth x outHeight; lastColumn and lastRow are the plane's last
// shown mosaic column and row before rotation.
void WritePlane(const Tavro_PlaneMosaic& m, int rotation, int lastColumn, int lastRow, int outWidth, int outHeight,
                unsigned char* out) {
  for (int r = 0; r < outHeight; ++r, out += outWidth) {
    switch (rotation) {
      // A quarter turn counter-clockwise: output row 0 is the last shown column read from top to
      // bottom. For a picture 4 wide and 3 high, row 0 reads column 3, rows 0 to 2.
      case 90:
        WalkMosaic(m, false, 0, lastColumn - r, 1, outWidth, out);
        break;
      case 180:
        WalkMosaic(m, true, lastRow - r, lastColumn, -1, outWidth, out);
        break;
      // A quarter turn clockwise: output row r is column r read from the bottom up.
      case 270:
        WalkMosaic(m, false, lastRow, r, -1, outWidth, out);
        break;
      // Any other angle, 0 included, copies the rows as they stand.
      default:
        WalkMosaic(m, true, r, 0, 1, outWidth, out);
        break;
    }
  }
}

// The member pointer selects the Y, U or V plane, so one function serves all three. Tiles from
// index n on are left out.
Tavro_PlaneMosaic Mosaic(const std::vector<TileYuvImage>& tiles, std::size_t n,
                         std::vector<unsigned char> TileYuvImage::*plane, int tileWidth, int tileHeight, int columns) {
  Tavro_PlaneMosaic m;
  for (std::size_t t = 0; t < n; ++t)
    m.tiles.push_back((tiles[t].*plane).data());
  m.tileWidth = tileWidth;
  m.tileHeight = tileHeight;
  m.columns = columns;
  return m;
}

}  // namespace

YuvImage montage_rotate(const std::vector<TileYuvImage>& tiles, int width, int height, int rotation, int rows,
                        int columns) {
  // No tiles gives an empty picture, which the entry points turn into a null buffer.
  if (tiles.empty())
    return YuvImage();
  HEIF_ENSURE(rows > 0 && columns > 0);
  const std::size_t n = static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns);
  HEIF_ENSURE(tiles.size() >= n);
  // Chroma halves round down here but the picture's chroma rounds up. A single tile 5 wide has 2
  // chroma columns while a picture 5 wide needs 3, which the chroma check below refuses.
  const int tw = tiles[0].width, th = tiles[0].height, ctw = tw / 2, cth = th / 2;
  HEIF_ENSURE(tw > 0 && th > 0);
  const std::size_t lumaBytes = static_cast<std::size_t>(tw) * th, chromaBytes = static_cast<std::size_t>(ctw) * cth;
  for (std::size_t t = 0; t < n; ++t) {
    const TileYuvImage& tile = tiles[t];
    HEIF_ENSURE(tile.width == tw && tile.height == th);
    // The walk computes addresses from the first tile's size alone, so each plane used must be
    // tightly packed and exactly that large.
    HEIF_ENSURE(tile.y.size() == lumaBytes && tile.u.size() == chromaBytes && tile.v.size() == chromaBytes);
  }
  // The products are formed in 64 bits so that the next check sees the real size before it is
  // narrowed to int.
  const long long mosaicWidth = static_cast<long long>(tw) * columns, mosaicHeight = static_cast<long long>(th) * rows;
  HEIF_ENSURE(mosaicWidth <= INT_MAX && mosaicHeight <= INT_MAX);
  HEIF_ENSURE(width > 0 && height > 0 && width <= mosaicWidth && height <= mosaicHeight);
  HEIF_ENSURE(static_cast<long long>(width) * height <= heif_reader::kMaxImagePixels);
  // The chroma planes cover the shown area rounded up.
  HEIF_ENSURE((width + 1) / 2 <= static_cast<long long>(ctw) * columns &&
              (height + 1) / 2 <= static_cast<long long>(cth) * rows);

  YuvImage image;
  // A quarter turn swaps the picture's sides and its tile layout, while the mosaic size below
  // stays as it was before rotation.
  const bool turned = rotation == 90 || rotation == 270;
  image.width = turned ? height : width;
  image.height = turned ? width : height;
  image.tile_rows = turned ? columns : rows;
  image.tile_columns = turned ? rows : columns;
  image.mosaic_width = static_cast<int>(mosaicWidth);
  image.mosaic_height = static_cast<int>(mosaicHeight);

  const std::size_t luma = static_cast<std::size_t>(image.width) * image.height;
  const int chromaWidth = (image.width + 1) / 2, chromaHeight = (image.height + 1) / 2;
  const std::size_t chroma = static_cast<std::size_t>(chromaWidth) * chromaHeight;
  // Y comes first, then U, then V, without padding. A 5x3 picture takes 15 + 2 * (3 * 2) = 27
  // bytes.
  std::vector<unsigned char> data(luma + 2 * chroma);
  WritePlane(Mosaic(tiles, n, &TileYuvImage::y, tw, th, columns), rotation, width - 1, height - 1, image.width,
             image.height, data.data());
  WritePlane(Mosaic(tiles, n, &TileYuvImage::u, ctw, cth, columns), rotation, (width - 1) / 2, (height - 1) / 2,
             chromaWidth, chromaHeight, data.data() + luma);
  WritePlane(Mosaic(tiles, n, &TileYuvImage::v, ctw, cth, columns), rotation, (width - 1) / 2, (height - 1) / 2,
             chromaWidth, chromaHeight, data.data() + luma + chroma);
  image.data = std::move(data);
  return image;
}
