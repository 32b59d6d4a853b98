// Fuzz target: HEIF files read by the container reader; every image item's grid, size, properties,
// references and Annex B data asked for. Its only failures may be FileReaderException.
#include "heif_reader/HevcImageFileReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using namespace heif_reader;

// One in-memory file, rewritten for every input; returns its path.
std::string Write(const uint8_t* bytes, size_t size) {
  static const int fd = memfd_create("heif_input", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0 || (size && pwrite(fd, bytes, size, 0) != static_cast<ssize_t>(size))) abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

void AskAbout(const HevcImageFileReader& reader, ContextId context, ItemId item) {
  try {
    reader.getWidth(context, item);
    reader.getHeight(context, item);
  } catch (const FileReaderException&) {
  }
  try {
    for (const ItemPropertyInfo& p : reader.getItemProperties(context, item))
      if (p.type == PropertyType::Irot) reader.getPropertyIrot(context, p.index);
  } catch (const FileReaderException&) {
  }
  try {
    std::vector<ItemId> referring;
    reader.getReferencedToItemListByType(context, item, "thmb", referring);
    reader.getItemGrid(context, item);
  } catch (const FileReaderException&) {
  }
  try {
    std::vector<std::uint8_t> data;
    reader.getItemDataWithDecoderParameters(context, item, data);
  } catch (const FileReaderException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string path = Write(bytes, size);
  HevcImageFileReader reader;
  try {
    reader.initialize(path);
  } catch (const FileReaderException&) {
    return 0;
  }
  const FileInformation info = reader.getFileProperties();
  const ContextId context = info.rootMetaBoxProperties.contextId;
  for (const auto& entry : info.rootMetaBoxProperties.imageFeaturesMap) AskAbout(reader, context, entry.first);
  for (const char* type : {"master", "grid"}) {
    std::vector<ItemId> items;
    reader.getItemListByType(context, type, items);
    for (ItemId item : items) AskAbout(reader, context, item);
  }
  reader.close();
  return 0;
}
