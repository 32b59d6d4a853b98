// Values the HEIF reader hands out: file, meta-box and image features, grids, properties, failures.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace heif_reader {

using ItemId = std::uint32_t;
using ContextId = std::uint32_t;

// Every failure of the reader: unreadable files, malformed boxes, items or properties it cannot supply.
class FileReaderException : public std::exception {
 public:
  explicit FileReaderException(std::string message) : m_message(std::move(message)) {}
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

enum class FileFeature { HasSingleImage, HasImageCollection };
enum class MetaBoxFeature { HasThumbnails };
enum class ImageFeature { IsMasterImage, IsThumbnailImage, IsAuxiliaryImage };

struct MetaBoxProperties {
  ContextId contextId = 0;
  std::set<MetaBoxFeature> metaBoxFeature;
  std::map<ItemId, std::set<ImageFeature>> imageFeaturesMap;  // every coded or grid image item
};

struct FileInformation {
  std::set<FileFeature> fileFeature;
  MetaBoxProperties rootMetaBoxProperties;
};

// A grid image: its size, its rows and columns less one, and its tiles in reference order.
struct GridItem {
  std::uint8_t rowsMinusOne = 0;
  std::uint8_t columnsMinusOne = 0;
  std::uint32_t outputWidth = 0;
  std::uint32_t outputHeight = 0;
  std::vector<ItemId> itemIds;
};

// Property kinds as getItemProperties reports them.
enum class PropertyType : std::uint32_t {
  Unknown = 0,
  Hvcc = 1,
  Ispe = 2,
  Colr = 3,
  Pixi = 4,
  Auxc = 5,
  Irot = 6,
  Imir = 7,
  Clap = 8,
};

// One property of an item: its kind and its index in the meta box's property list.
struct ItemPropertyInfo {
  PropertyType type = PropertyType::Unknown;
  std::uint32_t index = 0;
};

struct Rotate {
  std::uint32_t angle = 0;  // degrees counterclockwise: 0, 90, 180 or 270
};

}  // namespace heif_reader
