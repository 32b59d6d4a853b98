// The root meta box of a HEIF file, parsed into items, locations, references and properties.
#pragma once

#include "heif_reader/HeifTypes.h"

#include <cstdint>
#include <map>
#include <vector>

namespace heif_reader {

struct ItemEntry {
  ItemId id = 0;
  std::uint32_t type = 0;  // item type code; 0 for entries without one (infe versions 0 and 1)
};

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of the file or of the idat box
};

struct ItemLocation {
  std::uint8_t constructionMethod = 0;  // 0 file offsets, 1 idat offsets
  std::uint64_t baseOffset = 0;
  std::vector<Extent> extents;
};

struct ItemReference {
  std::uint32_t type = 0;
  ItemId from = 0;
  std::vector<ItemId> to;
};

// A property box: its type and body, parsed only when asked for.
struct PropertyBox {
  std::uint32_t type = 0;
  std::vector<std::uint8_t> body;
};

struct MetaBox {
  ItemId primary = 0;            // 0 when there is no pitm box
  std::vector<ItemEntry> items;  // file order
  std::map<ItemId, ItemLocation> locations;
  std::vector<ItemReference> references;                      // file order
  std::vector<PropertyBox> properties;                        // index 1 is properties[0]
  std::map<ItemId, std::vector<std::uint32_t>> associations;  // property indexes, file order
  std::vector<std::uint8_t> idat;
};

// Parses the body of a root-level meta box; throws FileReaderException on malformed content.
MetaBox ParseMetaBox(const std::uint8_t* body, std::size_t size);

}  // namespace heif_reader
