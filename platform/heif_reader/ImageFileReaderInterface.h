// The operations of a HEIF image-file reader. One reader serves one file at a time; external
// synchronisation is required to share one.
#pragma once

#include "heif_reader/HeifTypes.h"

#include <string>
#include <vector>

namespace heif_reader {

class ImageFileReaderInterface {
 public:
  virtual ~ImageFileReaderInterface() = default;

  // Opens and parses the file; throws FileReaderException when it cannot.
  virtual void initialize(const std::string& path) = 0;
  // Releases the file; safe to call more than once.
  virtual void close() = 0;

  virtual FileInformation getFileProperties() const = 0;
  // "master": coded images that are neither thumbnails nor auxiliary images; "grid": grid images
  // that are neither. The primary item comes first, the others in file order.
  virtual void getItemListByType(ContextId context, const std::string& type, std::vector<ItemId>& items) const = 0;
  // Items holding a reference of the type (e.g. "thmb") to the item, in file order.
  virtual void getReferencedToItemListByType(ContextId context, ItemId to, const std::string& type,
                                             std::vector<ItemId>& items) const = 0;
  // The item's four-character type, e.g. "hvc1" or "grid".
  virtual std::string getItemType(ContextId context, ItemId item) const = 0;
  virtual GridItem getItemGrid(ContextId context, ItemId grid) const = 0;
  virtual std::uint32_t getWidth(ContextId context, ItemId item) const = 0;
  virtual std::uint32_t getHeight(ContextId context, ItemId item) const = 0;
  virtual std::vector<ItemPropertyInfo> getItemProperties(ContextId context, ItemId item) const = 0;
  virtual Rotate getPropertyIrot(ContextId context, std::uint32_t index) const = 0;
  // The item's HEVC data as an Annex B stream: its decoder configuration's parameter sets, then its
  // NAL units, each behind a start code.
  virtual void getItemDataWithDecoderParameters(ContextId context, ItemId item,
                                                std::vector<std::uint8_t>& data) const = 0;
};

}  // namespace heif_reader
