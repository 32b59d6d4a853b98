// Image selection: which coded items of a HEIF file make its full image or its thumbnail.
#include "Srcs/reader_heif/reader_heif.h"

#include "heif_reader/HeifLimits.h"
#include "heif_reader/HevcImageFileReader.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

using heif_reader::HevcImageFileReader;
using heif_reader::ItemId;

// Closes the reader on every way out after a successful initialize.
class CReaderClose {
 public:
  explicit CReaderClose(HevcImageFileReader& reader) : m_reader(reader) {}
  ~CReaderClose() { m_reader.close(); }
  // A copy would close the same reader a second time.
  CReaderClose(const CReaderClose&) = delete;
  CReaderClose& operator=(const CReaderClose&) = delete;

 private:
  HevcImageFileReader& m_reader;
};

// A declared size, refused beyond the pixel bound.
void SetSize(std::uint32_t fileWidth, std::uint32_t fileHeight, int& width, int& height) {
  // With both sides within int, their product cannot overflow the 64-bit count below.
  HEIF_ENSURE(fileWidth <= INT_MAX && fileHeight <= INT_MAX);
  const long long pixels = static_cast<long long>(fileWidth) * fileHeight;
  HEIF_ENSURE(pixels <= heif_reader::kMaxImagePixels);
  // The outputs are written only after both checks, so a caller does not get half of a size.
  width = static_cast<int>(fileWidth);
  height = static_cast<int>(fileHeight);
}

// The angle of the item's first rotation property; `rotation` unchanged when it has none.
void ReadRotation(const HevcImageFileReader& reader, heif_reader::ContextId context, ItemId item, int& rotation) {
  for (const heif_reader::ItemPropertyInfo& property : reader.getItemProperties(context, item)) {
    // Later rotation properties are ignored, because the function returns at the first.
    if (property.type == heif_reader::PropertyType::Irot) {
      rotation = static_cast<int>(reader.getPropertyIrot(context, property.index).angle);
      return;
    }
  }
}

std::vector<std::vector<unsigned char>> CodedItems(const HevcImageFileReader& reader, heif_reader::ContextId context,
                                                   const std::vector<ItemId>& items) {
  // Entry i holds the data of items[i]. The order must be kept, since montage_rotate places tiles
  // by their index, row by row.
  std::vector<std::vector<unsigned char>> coded(items.size());
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    reader.getItemDataWithDecoderParameters(context, items[i], coded[i]);
    total += coded[i].size();
    // The bound applies to the sum of the items and is tested after each one, not once everything
    // is in memory.
    HEIF_ENSURE(total <= heif_reader::kMaxCodedImageBytes);
  }
  return coded;
}

// The tiles of a grid item, cut to its cells, with its output size and layout; empty when it references none.
std::vector<ItemId> GridTiles(const HevcImageFileReader& reader, heif_reader::ContextId context, ItemId image,
                              int& width, int& height, int& rows, int& columns) {
  const heif_reader::GridItem grid = reader.getItemGrid(context, image);
  // The size is written even when the grid turns out to have no tiles; read_heif then overwrites
  // it from the master image.
  SetSize(grid.outputWidth, grid.outputHeight, width, height);
  // The file stores each count less one, so a stored 0 means one row and the layout is at least
  // 1x1.
  rows = grid.rowsMinusOne + 1;
  columns = grid.columnsMinusOne + 1;
  // A list shorter than the grid is kept as it is; montage_rotate later requires one tile for each
  // cell.
  std::vector<ItemId> items = grid.itemIds;
  // References beyond the grid's cells are not part of the picture.
  items.resize(std::min(items.size(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns)));
  return items;
}

}  // namespace

std::vector<std::vector<unsigned char>> read_heif(const std::string& path, int& width, int& height, int& rotation,
                                                  int& rows, int& columns) {
  HevcImageFileReader reader;
  reader.initialize(path);
  // Declared after the reader, so it is destroyed first and closes a reader that still exists.
  CReaderClose closeReader(reader);
  const heif_reader::FileInformation info = reader.getFileProperties();
  // A file with neither feature gives an empty list, not an exception, and leaves the out-values
  // alone.
  if (!info.fileFeature.count(heif_reader::FileFeature::HasSingleImage) &&
      !info.fileFeature.count(heif_reader::FileFeature::HasImageCollection))
    return {};
  const heif_reader::ContextId context = info.rootMetaBoxProperties.contextId;

  std::vector<ItemId> items;
  ItemId image = 0;
  std::vector<ItemId> grids;
  reader.getItemListByType(context, "grid", grids);
  // Only the first listed grid is used.
  if (!grids.empty()) {
    image = grids.front();
    items = GridTiles(reader, context, image, width, height, rows, columns);
  }
  // Reached both without a grid and with a grid that references no tiles. The master then replaces
  // the size, the layout and the item whose rotation is read.
  if (items.empty()) {
    std::vector<ItemId> masters;
    reader.getItemListByType(context, "master", masters);
    if (!masters.empty()) {
      image = masters.front();
      SetSize(reader.getWidth(context, image), reader.getHeight(context, image), width, height);
      rows = columns = 1;
      items = {image};
    }
  }
  if (items.empty())
    return {};
  // For a grid the rotation is that of the grid item, not of its tiles, because it applies to the
  // joined picture.
  ReadRotation(reader, context, image, rotation);
  return CodedItems(reader, context, items);
}

std::vector<std::vector<unsigned char>> read_heif_thumb(const std::string& path, int& width, int& height, int& rotation,
                                                        int& rows, int& columns) {
  HevcImageFileReader reader;
  reader.initialize(path);
  CReaderClose closeReader(reader);
  const heif_reader::FileInformation info = reader.getFileProperties();
  const heif_reader::MetaBoxProperties& meta = info.rootMetaBoxProperties;
  if (!meta.metaBoxFeature.count(heif_reader::MetaBoxFeature::HasThumbnails))
    return {};
  const heif_reader::ContextId context = meta.contextId;

  ItemId thumbnail = 0;
  // The first flagged item in the map's order wins.
  for (const auto& [id, features] : meta.imageFeaturesMap) {
    if (features.count(heif_reader::ImageFeature::IsThumbnailImage)) {
      thumbnail = id;
      break;
    }
  }
  // Zero stands for "not found yet". Without a flagged item, the search goes through the masters
  // for an item that refers to one of them as its thumbnail.
  if (thumbnail == 0) {
    std::vector<ItemId> masters, referring;
    reader.getItemListByType(context, "master", masters);
    for (ItemId master : masters) {
      reader.getReferencedToItemListByType(context, master, "thmb", referring);
      // An id of 0 is skipped because it would read as "not found" below.
      auto found = std::find_if(referring.begin(), referring.end(), [](ItemId id) { return id != 0; });
      if (found != referring.end()) {
        thumbnail = *found;
        break;
      }
    }
  }
  if (thumbnail == 0)
    throw std::runtime_error("no thumbnail item found");
  std::vector<ItemId> items{thumbnail};
  // A thumbnail may itself be a grid. For a single image, rows and columns keep the caller's
  // values, which the entry points preset to 1.
  if (reader.getItemType(context, thumbnail) == "grid") {
    items = GridTiles(reader, context, thumbnail, width, height, rows, columns);
    if (items.empty())
      return {};
  } else {
    SetSize(reader.getWidth(context, thumbnail), reader.getHeight(context, thumbnail), width, height);
  }
  ReadRotation(reader, context, thumbnail, rotation);
  return CodedItems(reader, context, items);
}
