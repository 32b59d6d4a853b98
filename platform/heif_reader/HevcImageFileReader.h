// HEIF reader over our own ISO-BMFF box parsing: one file's root meta box and its items' data.
// External synchronisation is required; use one reader per thread.
#pragma once

#include "heif_reader/ImageFileReaderInterface.h"

#include <memory>

namespace heif_reader {

// Implements the reader interface around a single owned pointer to the parsed file. initialize
// fills it and close empties it; the const queries go through InterParsed, which throws while it
// is empty.
class CFileSource;
struct MetaBox;

class HevcImageFileReader final : public ImageFileReaderInterface {
 public:
  HevcImageFileReader();
  // Defined in the source file, where Parsed is complete; unique_ptr cannot destroy an incomplete
  // type.
  ~HevcImageFileReader() override;
  HevcImageFileReader(const HevcImageFileReader&) = delete;
  HevcImageFileReader& operator=(const HevcImageFileReader&) = delete;

  void initialize(const std::string& path) override;
  void close() override;

  FileInformation getFileProperties() const override;
  void getItemListByType(ContextId context, const std::string& type, std::vector<ItemId>& items) const override;
  void getReferencedToItemListByType(ContextId context, ItemId to, const std::string& type,
                                     std::vector<ItemId>& items) const override;
  std::string getItemType(ContextId context, ItemId item) const override;
  GridItem getItemGrid(ContextId context, ItemId grid) const override;
  std::uint32_t getWidth(ContextId context, ItemId item) const override;
  std::uint32_t getHeight(ContextId context, ItemId item) const override;
  std::vector<ItemPropertyInfo> getItemProperties(ContextId context, ItemId item) const override;
  Rotate getPropertyIrot(ContextId context, std::uint32_t index) const override;
  void getItemDataWithDecoderParameters(ContextId context, ItemId item, std::vector<std::uint8_t>& data) const override;

 private:
  // Defined in the source file, which keeps the box parsing types out of this header.
  struct Parsed;

  // The returned reference is valid until close or destruction of the reader.
  const Parsed& InterParsed(ContextId context) const;

  // Null whenever no file is held, including after a failed initialize.
  std::unique_ptr<Parsed> m_parsed;
};

}  // namespace heif_reader
