// Joining, cropping and rotating synthetic tiles, refusals of tiles that cannot be joined, and the
// text of a failed check.
#include "Srcs/reader_heif/heif_tiles.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

// 2 x 2 tiles of 4 x 4 whose samples name their mosaic position: luma R * 8 + C, chroma
// 100 + R * 4 + C (U) and 200 + R * 4 + C (V).
std::vector<TileYuvImage> PositionTiles() {
  // Tiles are stored row by row, so tile (tr, tc) has index tr * 2 + tc. Luma runs from 0 to 63, U
  // from 100 to 115 and V from 200 to 215, so a sample in the wrong plane shows by its value. For
  // example, tile (1, 0) has 4 * 8 + 1 = 33 at row 0, column 1.
  std::vector<TileYuvImage> tiles;
  for (int tr = 0; tr < 2; ++tr)
    for (int tc = 0; tc < 2; ++tc) {
      TileYuvImage t;
      t.width = t.height = 4;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
          t.y.push_back(static_cast<unsigned char>((tr * 4 + r) * 8 + tc * 4 + c));
      for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
          t.u.push_back(static_cast<unsigned char>(100 + (tr * 2 + r) * 4 + tc * 2 + c));
          t.v.push_back(static_cast<unsigned char>(200 + (tr * 2 + r) * 4 + tc * 2 + c));
        }
      tiles.push_back(std::move(t));
    }
  return tiles;
}

// The expected picture of the 6 x 5 crop, sample by sample from the rotation table:
// mosaic 8 x 8, chroma mosaic 4 x 4, chroma overhang (1, 1), chroma planes rounded up.
std::vector<unsigned char> Expected(int rotation, int outWidth, int outHeight) {
  // The overhang is the chroma mosaic less the rounded-up chroma of the crop: 4 - (6 + 1) / 2 = 1
  // across and 4 - (5 + 1) / 2 = 1 down.
  const int W = 6, H = 5, cFW = 4, cFH = 4, cox = 1, coy = 1;
  std::vector<unsigned char> out;
  for (int r = 0; r < outHeight; ++r)
    for (int c = 0; c < outWidth; ++c) {
      // Maps an output position back to its source row and column. At 90 the top output row is the
      // rightmost shown column read downwards, a turn to the left: output (0, 0) comes from (0,
      // 5), value 5. Any angle not listed leaves the picture unturned.
      std::pair<int, int> rc = rotation == 90    ? std::make_pair(c, W - 1 - r)
                               : rotation == 180 ? std::make_pair(H - 1 - r, W - 1 - c)
                               : rotation == 270 ? std::make_pair(H - 1 - c, r)
                                                 : std::make_pair(r, c);
      out.push_back(static_cast<unsigned char>(rc.first * 8 + rc.second));
    }
  // The whole U plane comes before the V plane.
  for (int base : {100, 200})
    for (int r = 0; r < (outHeight + 1) / 2; ++r)
      for (int c = 0; c < (outWidth + 1) / 2; ++c) {
        // The overhang is taken off wherever a direction is reversed. At 90 the first row comes
        // from chroma column 4 - 1 - 1 = 2, the last one shown; without it the hidden column 3
        // would appear.
        std::pair<int, int> rc = rotation == 90    ? std::make_pair(c, cFW - 1 - cox - r)
                                 : rotation == 180 ? std::make_pair(cFH - 1 - coy - r, cFW - 1 - cox - c)
                                 : rotation == 270 ? std::make_pair(cFH - 1 - coy - c, r)
                                                   : std::make_pair(r, c);
        out.push_back(static_cast<unsigned char>(base + rc.first * 4 + rc.second));
      }
  return out;
}

}  // namespace

TEST(Montage, CropsAndRotatesTheMosaic) {
  const struct {
    // Width and height change places at 90 and 270. The 45 case expects the same picture as 0, not
    // an error.
    int rotation, width, height, tileRows, tileColumns;
  } cases[] = {{0, 6, 5, 2, 2}, {90, 5, 6, 2, 2}, {180, 6, 5, 2, 2}, {270, 5, 6, 2, 2}, {45, 6, 5, 2, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE("rotation " + std::to_string(k.rotation));
    YuvImage image = montage_rotate(PositionTiles(), 6, 5, k.rotation, 2, 2);
    EXPECT_EQ(image.width, k.width);
    EXPECT_EQ(image.height, k.height);
    EXPECT_EQ(image.tile_rows, k.tileRows);
    EXPECT_EQ(image.tile_columns, k.tileColumns);
    // The mosaic size describes the joined tiles before cropping and turning, so it is the same
    // for each angle.
    EXPECT_EQ(image.mosaic_width, 8);
    EXPECT_EQ(image.mosaic_height, 8);
    // 6 * 5 luma samples and two chroma planes of 3 x 3.
    EXPECT_EQ(image.data.size(), 30u + 2 * 9);
    EXPECT_EQ(image.data, Expected(k.rotation, k.width, k.height));
  }
}

// These rows are written out by hand and do not go through Expected, so a mistake shared by its
// table and the montage would show here. Each value is row * 8 + column.
TEST(Montage, FirstOutputRowsOfTheTurnedPictures) {
  auto firstRow = [](int rotation, int width) {
    YuvImage image = montage_rotate(PositionTiles(), 6, 5, rotation, 2, 2);
    return std::vector<int>(image.data.begin(), image.data.begin() + width);
  };
  EXPECT_EQ(firstRow(90, 5), (std::vector<int>{5, 13, 21, 29, 37}));        // column 5, rows 0 to 4
  EXPECT_EQ(firstRow(270, 5), (std::vector<int>{32, 24, 16, 8, 0}));        // column 0, rows 4 to 0
  EXPECT_EQ(firstRow(180, 6), (std::vector<int>{37, 36, 35, 34, 33, 32}));  // row 4, columns 5 to 0
}

// An empty list is answered with an empty picture even though 2 x 2 tiles are asked for, whereas a
// list that is merely too short is refused.
TEST(Montage, NoTilesGiveNoPicture) { EXPECT_TRUE(montage_rotate({}, 6, 5, 0, 2, 2).data.empty()); }

TEST(Montage, RefusesTilesItCannotJoin) {
  // Each change starts from tiles and a 6 x 5 size that can be joined and spoils one aspect, so
  // the exception can be put down to that aspect. The lambdas capture nothing, which lets them
  // convert to plain function pointers.
  const struct {
    const char* name;
    void (*change)(std::vector<TileYuvImage>&, int& width, int& height);
  } cases[] = {
      {"tiles of differing sizes",
       [](auto& t, int&, int&) {
         // The planes shrink along with the size, leaving the tile consistent in itself; only its
         // difference from the other three is wrong.
         t[3].width = t[3].height = 2;
         t[3].y.resize(4);
         t[3].u.resize(1);
         t[3].v.resize(1);
       }},
      {"fewer tiles than cells", [](auto& t, int&, int&) { t.pop_back(); }},
      {"declared wider than the mosaic", [](auto&, int& w, int&) { w = 9; }},
      {"declared taller than the mosaic", [](auto&, int&, int& h) { h = 9; }},
      {"declared empty", [](auto&, int& w, int&) { w = 0; }},
      {"a tile without planes",
       [](auto& t, int&, int&) {
         // Width and height still say 4 x 4, so the sizes agree and only the missing samples can
         // give the tile away.
         t[1].y.clear();
         t[1].u.clear();
         t[1].v.clear();
       }},
      {"a tile without chroma", [](auto& t, int&, int&) { t[2].u.clear(); }},
      {"chroma not covering the shown area",
       [](auto& t, int& w, int& h) {
         for (auto& tile : t) {
           // Chroma of a 3 x 3 tile is rounded down to 1 x 1 here. The mosaic then has 6 x 6 luma
           // but only 2 x 2 chroma, while a 6 x 6 picture needs 3 x 3.
           tile.width = tile.height = 3;
           tile.y.resize(9);
           tile.u.resize(1);
           tile.v.resize(1);
         }
         w = h = 6;
       }},
  };
  for (const auto& k : cases) {
    // Built anew for each case, because the changes alter the tiles in place.
    std::vector<TileYuvImage> tiles = PositionTiles();
    int width = 6, height = 5;
    k.change(tiles, width, height);
    EXPECT_THROW(montage_rotate(tiles, width, height, 0, 2, 2), EnsureException) << k.name;
  }
}

TEST(EnsureException, MessageNamesConditionFileAndLine) {
  // HEIF_ENSURE must stay exactly two lines below this one, or the expected line number is wrong.
  const int line = __LINE__ + 2;
  try {
    // The message repeats the condition as it is spelled here, so a change of spacing also has to
    // be made in the expected text.
    HEIF_ENSURE(1 + 1 == 3);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), std::string("ensure failed : 1 + 1 == 3\n") + __FILE__ + "(" +
                                         std::to_string(line) + ")\ncontext variables:\n");
  }
}
