// Which thumbnail cache file a photo thumbnail falls back to, and the edges a library refuses without a phone.
#include <gtest/gtest.h>

#include <vector>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_8X.h"

namespace {

boost::shared_ptr<CPhotoThumbnail> Cache(int format, int appleWidth) {
  boost::shared_ptr<CPhotoThumbnail> cache(new CPhotoThumbnail(nullptr));
  cache->CacheFormat.reset(new FormatInfo{format, 0, 0, 0, 0, 0, appleWidth, appleWidth});
  return cache;
}

TEST(ThumbnailChoice, NearestFormatFirstListedOnTiesWithinTheLimit) {
  const struct {
    std::vector<std::pair<int, int>> caches;  // (format, appleWidth) in listing order
    int edge;
    int chosen;  // format, 0 for none
  } rows[] = {
      {{{3319, 156}, {4031, 120}}, 130, 4031},  // 10 against 26
      {{{4031, 120}, {4001, 120}}, 130, 4031},  // a tie keeps the first listed
      {{{4001, 120}, {4031, 120}}, 130, 4001},
      {{{3319, 156}, {4031, 120}}, 156, 3319},
      {{{5005, 640}, {3319, 156}}, 20000, 0},  // every difference is 10000 or more
      {{{5005, 640}}, 10639, 5005},            // 9999 still counts
      {{}, 100, 0},
  };
  for (const auto& row : rows) {
    CSqlitePhotoDB_8X library(nullptr, 1030);
    for (const auto& cache : row.caches)
      library.Thumbnails.push_back(Cache(cache.first, cache.second));
    CPhotoThumbnail* chosen = library.NearestThumbnailCache(row.edge);
    EXPECT_EQ(chosen ? chosen->CacheFormat->formatID : 0, row.chosen) << row.edge;
  }
}

TEST(ThumbnailChoice, EdgesOutsideTheBoundAndUnknownAssetsMakeNothing) {
  CSqlitePhotoDB_8X library(nullptr, 1030);
  library.Thumbnails.push_back(Cache(5005, 120));
  boost::shared_ptr<IOSPhotoItem> item(new IOSPhotoItem);
  item->AssetID = 7;
  item->Path = "/DCIM/100APPLE/IMG_0007.JPG";
  library.Items[7] = item;
  const std::string out =
      (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("thumb-%%%%%%%%.png")).string();
  for (const auto& call : std::vector<std::pair<int, int>>{{7, 0}, {7, -1}, {7, 20000}, {7, 4097}, {8, 100}}) {
    EXPECT_FALSE(library.CreatePhotoThumbnail(call.first, call.second, out)) << call.first << " " << call.second;
    EXPECT_FALSE(boost::filesystem::exists(out));
  }
}

}  // namespace
