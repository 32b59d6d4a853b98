// The container reader on written files: features, lists, grids, properties, Annex B data, box
// versions, and the failures it reports.
#include "HeifTestFiles.h"
#include "heif_reader/HevcImageFileReader.h"

#include <gtest/gtest.h>

using namespace heif_reader;
using heiftest::Fixture;

namespace {

// Runs the container reader on prepared files and checks what it reports about them. CReaderOn
// opens a fixture when built and closes the reader when it goes out of scope, also after a failed
// ASSERT. Most reader calls need the context id, which context() takes from the file properties,
// so a file must be open before List or an item query is made. NalTypes turns extracted item data
// into a list of unit types that can be compared as numbers.
struct CReaderOn {
  explicit CReaderOn(const std::string& name) { reader.initialize(Fixture(name)); }
  ~CReaderOn() { reader.close(); }
  HevcImageFileReader reader;
  ContextId context() const { return reader.getFileProperties().rootMetaBoxProperties.contextId; }
  std::vector<ItemId> List(const std::string& type) const {
    std::vector<ItemId> ids;
    reader.getItemListByType(context(), type, ids);
    return ids;
  }
};

// NAL unit types of an Annex B stream, in order.
std::vector<int> NalTypes(const std::vector<std::uint8_t>& stream) {
  std::vector<int> types;
  // The bound i + 4 keeps the byte after the start code readable, and unlike size() - 4 it cannot
  // wrap on streams shorter than four bytes. Only four-byte start codes count. The type is bits 1
  // to 6 of that byte: 0x40 >> 1 gives 32, a VPS.
  for (std::size_t i = 0; i + 4 < stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1)
      types.push_back((stream[i + 4] >> 1) & 0x3F);
  return types;
}

}  // namespace

TEST(HeifReader, GridFileFeaturesListsAndGrid) {
  CReaderOn f("grid.heic");
  const FileInformation info = f.reader.getFileProperties();
  EXPECT_TRUE(info.fileFeature.count(FileFeature::HasImageCollection));
  EXPECT_TRUE(info.rootMetaBoxProperties.metaBoxFeature.count(MetaBoxFeature::HasThumbnails));
  // at() throws for an item the map does not hold, so a missing entry fails the test instead of
  // passing as an empty feature set.
  EXPECT_TRUE(info.rootMetaBoxProperties.imageFeaturesMap.at(10).count(ImageFeature::IsThumbnailImage));
  EXPECT_TRUE(info.rootMetaBoxProperties.imageFeaturesMap.at(1).count(ImageFeature::IsMasterImage));
  EXPECT_EQ(f.List("grid"), (std::vector<ItemId>{5}));
  EXPECT_EQ(f.List("master"), (std::vector<ItemId>{1, 2, 3, 4}));  // tiles; never the grid or the thumbnail

  const GridItem grid = f.reader.getItemGrid(f.context(), 5);
  // The counts are stored less one, so 1 and 1 mean two rows of two columns, which is why four
  // item ids follow.
  EXPECT_EQ(grid.rowsMinusOne, 1);
  EXPECT_EQ(grid.columnsMinusOne, 1);
  EXPECT_EQ(grid.outputWidth, 500u);
  EXPECT_EQ(grid.outputHeight, 380u);
  EXPECT_EQ(grid.itemIds, (std::vector<ItemId>{1, 2, 3, 4}));

  std::vector<ItemId> thumbs;
  // Follows the reference backwards: the thumbnail points to the grid, and asking for what refers
  // to item 5 yields item 10.
  f.reader.getReferencedToItemListByType(f.context(), 5, "thmb", thumbs);
  EXPECT_EQ(thumbs, (std::vector<ItemId>{10}));
  EXPECT_EQ(f.reader.getWidth(f.context(), 10), 128u);
  EXPECT_EQ(f.reader.getHeight(f.context(), 10), 96u);
  // The width of a grid item is its output width, not that of a tile.
  EXPECT_EQ(f.reader.getWidth(f.context(), 5), 500u);
}

TEST(HeifReader, ItemDataIsAnnexBWithParameterSetsFirst) {
  CReaderOn f("grid.heic");
  std::vector<std::uint8_t> data;
  f.reader.getItemDataWithDecoderParameters(f.context(), 2, data);
  std::vector<int> types = NalTypes(data);
  // Must be an ASSERT, since begin() + 3 and types[3] below would read past the end of a shorter
  // list.
  ASSERT_EQ(types.size(), 4u);
  EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + 3), (std::vector<int>{32, 33, 34}));  // VPS, SPS, PPS
  EXPECT_TRUE(types[3] == 19 || types[3] == 20) << "an IDR slice, got " << types[3];
  // A grid is put together from other items and has no HEVC stream of its own, so asking for one
  // is an error rather than empty data.
  EXPECT_THROW(f.reader.getItemDataWithDecoderParameters(f.context(), 5, data), FileReaderException);  // a grid
}

TEST(HeifReader, RotationProperties) {
  // The thumbnail has its own rotation, apart from that of the grid: item 10 is turned in
  // grid_rot90.heic but has no such property in grid_rot270.heic, although the grid there is
  // turned.
  const struct {
    const char* file;
    ItemId item;
    int angle;  // -1: no rotation property
  } cases[] = {{"grid.heic", 5, -1},         {"grid_rot90.heic", 5, 90},  {"grid_rot180.heic", 5, 180},
               {"grid_rot270.heic", 5, 270}, {"grid_rot90.heic", 10, 90}, {"grid_rot270.heic", 10, -1}};
  for (const auto& k : cases) {
    CReaderOn f(k.file);
    // Stays -1 when the loop meets no Irot property, which tells "no property" apart from an angle
    // of 0.
    int angle = -1;
    for (const ItemPropertyInfo& p : f.reader.getItemProperties(f.context(), k.item))
      if (p.type == PropertyType::Irot)
        angle = static_cast<int>(f.reader.getPropertyIrot(f.context(), p.index).angle);
    EXPECT_EQ(angle, k.angle) << k.file << " item " << k.item;
  }
  CReaderOn f("grid.heic");
  // An index that exists but belongs to another kind of property is refused just like one that
  // does not exist.
  EXPECT_THROW(f.reader.getPropertyIrot(f.context(), 1), FileReaderException);  // an hvcC
  EXPECT_THROW(f.reader.getPropertyIrot(f.context(), 999), FileReaderException);
}

TEST(HeifReader, WideBoxVersionsLargeIdsAndSplitExtents) {
  // iloc v2 with 8-byte offsets and base offsets, infe v3, iref v1, ipma v1 with 15-bit indexes,
  // the grid descriptor in mdat with 32-bit sizes, every tile in two extents stored in reverse.
  CReaderOn wide("versions.heic");
  // Ids above 65535 show that all 32 bits survive; cut to 16 bits, 70004 would come back as 4468.
  EXPECT_EQ(wide.List("grid"), (std::vector<ItemId>{70004}));
  const GridItem grid = wide.reader.getItemGrid(wide.context(), 70004);
  EXPECT_EQ(grid.outputWidth, 250u);
  EXPECT_EQ(grid.outputHeight, 200u);
  EXPECT_EQ(grid.itemIds, (std::vector<ItemId>{70000, 70001, 70002, 70003}));
  std::vector<std::uint8_t> data;
  wide.reader.getItemDataWithDecoderParameters(wide.context(), 70001, data);
  // Three parameter sets and one slice. Joined in stored order, the two extents would no longer
  // begin with the NAL length, so the count depends on following the extent list.
  EXPECT_EQ(NalTypes(data).size(), 4u);
}

TEST(HeifReader, AuxiliaryImagesAreNoMastersAndThePrimaryComesFirst) {
  CReaderOn f("masters.heic");
  // Item 3 leads in spite of its higher id because it is the primary, and item 1 is left out
  // because it is auxiliary.
  EXPECT_EQ(f.List("master"), (std::vector<ItemId>{3, 2}));
  EXPECT_TRUE(f.List("grid").empty());
  const FileInformation info = f.reader.getFileProperties();
  EXPECT_TRUE(info.fileFeature.count(FileFeature::HasImageCollection));
  EXPECT_TRUE(info.rootMetaBoxProperties.imageFeaturesMap.at(1).count(ImageFeature::IsAuxiliaryImage));
  EXPECT_FALSE(info.rootMetaBoxProperties.metaBoxFeature.count(MetaBoxFeature::HasThumbnails));
}

TEST(HeifReader, FailuresAreReaderExceptions) {
  // The same reader is used for each refused open, so these calls also run on an object that has
  // already failed once.
  HevcImageFileReader idle;
  EXPECT_THROW(idle.getFileProperties(), FileReaderException);
  EXPECT_THROW(idle.initialize(Fixture("no_such_file.heic")), FileReaderException);
  EXPECT_THROW(idle.initialize(Fixture("grid.y4m")), FileReaderException);  // no ftyp
  EXPECT_THROW(idle.initialize(TAVRO_HEIF_FIXTURES), FileReaderException);  // a folder

  CReaderOn f("grid.heic");
  std::vector<ItemId> ids;
  // One more than the id the reader gave out, so it names no context of this file.
  EXPECT_THROW(f.reader.getItemListByType(f.context() + 1, "master", ids), FileReaderException);
  // Not every item type is a valid list name: "grid" and "master" are accepted above, "hvc1" is an
  // error and not an empty list.
  EXPECT_THROW(f.reader.getItemListByType(f.context(), "hvc1", ids), FileReaderException);
  EXPECT_THROW(f.reader.getItemGrid(f.context(), 1), FileReaderException);       // a tile
  EXPECT_THROW(f.reader.getWidth(f.context(), 77), FileReaderException);         // no such item
  EXPECT_THROW(f.reader.initialize(Fixture("grid.heic")), FileReaderException);  // already open

  // Opening this file has to succeed, as the constructor stands outside EXPECT_THROW. The bad
  // extent is reported only when the item's data is asked for.
  CReaderOn past("extent_past_end.heic");
  std::vector<std::uint8_t> data;
  EXPECT_THROW(past.reader.getItemDataWithDecoderParameters(past.context(), 1, data), FileReaderException);
}
