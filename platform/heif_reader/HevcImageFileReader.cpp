// HEIF reader: the file's top-level boxes, its root meta box, item classification and item data.
#include "heif_reader/HevcImageFileReader.h"

#include "heif_reader/BoxCursor.h"
#include "heif_reader/FileSource.h"
#include "heif_reader/HeifLimits.h"
#include "heif_reader/HevcConfig.h"
#include "heif_reader/MetaBox.h"

#include <algorithm>
#include <limits>
#include <set>

namespace heif_reader {
namespace {

// Answers questions about one HEIF file: its image items, their sizes, grids and properties, and
// their HEVC streams. initialize walks the top-level boxes, has the root meta box parsed and
// indexes the items into one Parsed, which the queries then reach through InterParsed. It has to
// run before them, and close has to run before it can be used again. Item data is not kept: each
// request gathers the item's extents from the open file or from the idat bytes held in memory.
constexpr ContextId kRootMetaContext = 1;
// Longest box header: 64-bit size and a 'uuid' type.
constexpr std::size_t kMaxBoxHeaderBytes = 32;

[[noreturn]] void Fail(const std::string& what) { throw FileReaderException("heif: " + what); }

std::string ItemText(ItemId id) { return "item " + std::to_string(id); }

// One known brand is enough, either the major brand or one in the compatible list after the minor
// version. The loop wants four whole bytes, so a tail of one to three bytes is ignored.
void CheckBrands(const std::vector<std::uint8_t>& body) {
  static const std::set<std::uint32_t> kBrands = {FourCC("mif1"), FourCC("msf1"), FourCC("heic"), FourCC("heix"),
                                                  FourCC("heim"), FourCC("heis"), FourCC("hevc"), FourCC("hevx")};
  CByteCursor c(body.data(), body.size(), FourCC("ftyp"));
  if (kBrands.count(c.U32()))
    return;
  c.U32();  // minor version
  while (c.Remaining() >= 4)
    if (kBrands.count(c.U32()))
      return;
  Fail("not a HEIF file");
}

std::vector<std::uint8_t> ReadBody(const CFileSource& file, std::uint64_t offset, const BoxHeader& header) {
  const std::uint64_t size = header.size - header.headerBytes;
  if (size > kMaxMetaBoxBytes)
    Fail("'" + FourCCText(header.type) + "' box too large");
  std::vector<std::uint8_t> body(static_cast<std::size_t>(size));
  file.ReadAt(offset + header.headerBytes, body.data(), body.size());
  return body;
}

// Walks the top-level boxes: ftyp first, exactly one meta box.
MetaBox ReadRootMeta(const CFileSource& file) {
  std::uint64_t pos = 0;
  std::size_t count = 0;
  bool haveMeta = false;
  MetaBox meta;
  while (pos < file.Size()) {
    if (++count > kMaxChildBoxes)
      Fail("too many boxes");
    std::uint8_t head[kMaxBoxHeaderBytes];
    // Close to the end of the file fewer than 32 bytes can come back, so the parser is told how
    // many header bytes are valid as well as how many bytes the file has left.
    std::size_t got = file.ReadSomeAt(pos, head, sizeof head);
    BoxHeader header = ParseBoxHeader(head, got, file.Size() - pos);
    if (count == 1 && header.type != FourCC("ftyp"))
      Fail("not a HEIF file");
    if (header.type == FourCC("ftyp")) {
      CheckBrands(ReadBody(file, pos, header));
    } else if (header.type == FourCC("meta")) {
      if (haveMeta)
        Fail("more than one meta box");
      std::vector<std::uint8_t> body = ReadBody(file, pos, header);
      meta = ParseMetaBox(body.data(), body.size());
      haveMeta = true;
    }
    // Boxes other than ftyp and meta, such as mdat, are stepped over by their declared size
    // without reading their bodies.
    pos += header.size;
  }
  if (!haveMeta)
    Fail("no meta box");
  return meta;
}

// The length is tested first because FourCCOf receives a bare pointer and no size.
std::uint32_t ListTypeCode(const std::string& type) {
  if (type.size() != 4)
    Fail("bad type '" + type + "'");
  return FourCCOf(type.c_str());
}

// Kinds outside this list map to Unknown instead of failing, so getItemProperties can still report
// their index.
PropertyType KindOf(std::uint32_t type) {
  switch (type) {
    case FourCC("hvcC"):
      return PropertyType::Hvcc;
    case FourCC("ispe"):
      return PropertyType::Ispe;
    case FourCC("colr"):
      return PropertyType::Colr;
    case FourCC("pixi"):
      return PropertyType::Pixi;
    case FourCC("auxC"):
      return PropertyType::Auxc;
    case FourCC("irot"):
      return PropertyType::Irot;
    case FourCC("imir"):
      return PropertyType::Imir;
    case FourCC("clap"):
      return PropertyType::Clap;
    default:
      return PropertyType::Unknown;
  }
}

}  // namespace

// State built by initialize and only read afterwards. The file stays open here because ItemBytes
// reads from it on demand. types repeats what meta.items holds, for lookup by id, and an item may
// be in both reference sets.
struct HevcImageFileReader::Parsed {
  std::unique_ptr<CFileSource> file;
  MetaBox meta;
  std::map<ItemId, std::uint32_t> types;  // item type by id
  std::set<ItemId> thumbnails;            // items holding a 'thmb' reference
  std::set<ItemId> auxiliaries;           // items holding an 'auxl' reference

  // An unknown id gives false here, whereas TypeOf throws for it.
  bool IsImage(ItemId id) const {
    auto it = types.find(id);
    return it != types.end() && (it->second == FourCC("hvc1") || it->second == FourCC("grid"));
  }
  // The sets hold the source of each reference, not its target: if item 2 has a 'thmb' reference
  // to item 1, item 2 is hidden and item 1 is still shown.
  bool IsShown(ItemId id) const { return !thumbnails.count(id) && !auxiliaries.count(id); }

  // Also serves as the existence check for callers that ignore the returned type.
  std::uint32_t TypeOf(ItemId id) const {
    auto it = types.find(id);
    if (it == types.end())
      Fail("no " + ItemText(id));
    return it->second;
  }

  // Items of the type that are neither thumbnails nor auxiliary images; the primary item first.
  std::vector<ItemId> Shown(std::uint32_t type) const {
    std::vector<ItemId> list;
    for (const ItemEntry& item : meta.items)
      if (item.type == type && IsShown(item.id))
        list.push_back(item.id);
    // Moves the primary item to the front and keeps the others in order: with primary 3, {1, 2, 3,
    // 4} becomes {3, 1, 2, 4}. A primary that is hidden or of another type is not in the list,
    // which then stays in file order.
    auto primary = std::find(list.begin(), list.end(), meta.primary);
    if (primary != list.end())
      std::rotate(list.begin(), primary, primary + 1);
    return list;
  }

  // Returns the first match in the item's association order, or null when there is none. Indexes
  // count from 1, and ParseItemProperties has already dropped zeros and refused those past the
  // list, so index - 1 is in range. The pointer refers into meta and lives no longer than this
  // Parsed.
  const PropertyBox* FirstProperty(ItemId id, std::uint32_t type) const {
    auto it = meta.associations.find(id);
    if (it == meta.associations.end())
      return nullptr;
    for (std::uint32_t index : it->second)
      if (meta.properties[index - 1].type == type)
        return &meta.properties[index - 1];
    return nullptr;
  }

  std::vector<std::uint8_t> ItemBytes(ItemId id) const;
  void Spatial(ItemId id, std::uint32_t& width, std::uint32_t& height) const;
};

// Works in two passes: the first validates and sums all extents, the second copies them in order.
// The buffer is therefore allocated once, after its size has been bounded.
std::vector<std::uint8_t> HevcImageFileReader::Parsed::ItemBytes(ItemId id) const {
  auto it = meta.locations.find(id);
  if (it == meta.locations.end())
    Fail(ItemText(id) + " has no location");
  const ItemLocation& location = it->second;
  if (location.constructionMethod > 1)
    Fail(ItemText(id) + " uses an unsupported construction method");
  // Method 0 counts offsets from the start of the file, method 1 from the start of the idat body.
  const std::uint64_t sourceSize = location.constructionMethod == 0 ? file->Size() : meta.idat.size();
  struct Span {
    std::uint64_t start, length;
  };
  std::vector<Span> spans;
  std::uint64_t total = 0;
  for (const Extent& extent : location.extents) {
    // Tested by subtraction, since a wrapped sum would be a small offset that could pass the range
    // check below.
    if (extent.offset > std::numeric_limits<std::uint64_t>::max() - location.baseOffset)
      Fail(ItemText(id) + " extent offset overflows");
    const std::uint64_t start = location.baseOffset + extent.offset;
    // Has to come before the two uses of sourceSize - start, which would wrap otherwise. A start
    // exactly at the end passes and leaves an empty extent.
    if (start > sourceSize)
      Fail(ItemText(id) + " extent starts past the end of its data");
    // A length of 0 means everything up to the end of the source: base 100 and offset 20 in a
    // source of 500 bytes give start 120 and length 380.
    const std::uint64_t length = extent.length ? extent.length : sourceSize - start;
    if (length > sourceSize - start)
      Fail(ItemText(id) + " extent runs past the end of its data");
    // Extents may overlap, so their sum can exceed the source's own size and needs a separate
    // bound.
    total += length;
    if (total > kMaxItemDataBytes)
      Fail(ItemText(id) + " data too large");
    spans.push_back({start, length});
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(total));
  std::size_t at = 0;
  for (const Span& span : spans) {
    const std::size_t n = static_cast<std::size_t>(span.length);
    if (location.constructionMethod == 0)
      file->ReadAt(span.start, bytes.data() + at, n);
    else
      std::copy_n(meta.idat.begin() + static_cast<std::ptrdiff_t>(span.start), n,
                  bytes.begin() + static_cast<std::ptrdiff_t>(at));
    at += n;
  }
  return bytes;
}

// Reports the size declared in the item's first ispe property; rotation and clap properties are
// not applied to it.
void HevcImageFileReader::Parsed::Spatial(ItemId id, std::uint32_t& width, std::uint32_t& height) const {
  // Called for its exception alone, so that an unknown id is not reported as an item without a
  // size.
  TypeOf(id);
  const PropertyBox* ispe = FirstProperty(id, FourCC("ispe"));
  if (!ispe)
    Fail(ItemText(id) + " has no size");
  CByteCursor c(ispe->body.data(), ispe->body.size(), FourCC("ispe"));
  c.U32();  // version and flags
  width = c.U32();
  height = c.U32();
}

HevcImageFileReader::HevcImageFileReader() = default;
HevcImageFileReader::~HevcImageFileReader() = default;

// Everything is built in a local Parsed and stored as the last step. If opening or parsing throws,
// the reader still holds no file and initialize can be called again.
void HevcImageFileReader::initialize(const std::string& path) {
  if (m_parsed)
    Fail("reader already holds a file");
  auto parsed = std::make_unique<Parsed>();
  parsed->file = std::make_unique<CFileSource>(path);
  parsed->meta = ReadRootMeta(*parsed->file);
  for (const ItemEntry& item : parsed->meta.items)
    parsed->types[item.id] = item.type;
  for (const ItemReference& reference : parsed->meta.references) {
    if (reference.type == FourCC("thmb"))
      parsed->thumbnails.insert(reference.from);
    if (reference.type == FourCC("auxl"))
      parsed->auxiliaries.insert(reference.from);
  }
  m_parsed = std::move(parsed);
}

// Destroying Parsed also closes the file. References obtained from InterParsed are invalid from
// here on.
void HevcImageFileReader::close() { m_parsed.reset(); }

// Gate for the public queries: it throws while no file is held and for a context other than the
// root meta box's, which is 1.
const HevcImageFileReader::Parsed& HevcImageFileReader::InterParsed(ContextId context) const {
  if (!m_parsed)
    Fail("reader holds no file");
  if (context != kRootMetaContext)
    Fail("unknown context " + std::to_string(context));
  return *m_parsed;
}

FileInformation HevcImageFileReader::getFileProperties() const {
  const Parsed& p = InterParsed(kRootMetaContext);
  FileInformation info;
  MetaBoxProperties& root = info.rootMetaBoxProperties;
  root.contextId = kRootMetaContext;
  for (const ItemEntry& item : p.meta.items) {
    if (!p.IsImage(item.id))
      continue;
    // Looking the item up creates its entry, so a grid that is neither thumbnail nor auxiliary
    // appears in the map with an empty feature set.
    std::set<ImageFeature>& features = root.imageFeaturesMap[item.id];
    if (p.thumbnails.count(item.id))
      features.insert(ImageFeature::IsThumbnailImage);
    if (p.auxiliaries.count(item.id))
      features.insert(ImageFeature::IsAuxiliaryImage);
    if (item.type == FourCC("hvc1") && p.IsShown(item.id))
      features.insert(ImageFeature::IsMasterImage);
    if (features.count(ImageFeature::IsThumbnailImage))
      root.metaBoxFeature.insert(MetaBoxFeature::HasThumbnails);
  }
  // Counts shown 'hvc1' items only. Coded tiles of a grid are among them, so a picture built from
  // four such tiles is reported as a collection; with no such item neither feature is set.
  const std::size_t masters = p.Shown(FourCC("hvc1")).size();
  if (masters == 1)
    info.fileFeature.insert(FileFeature::HasSingleImage);
  if (masters > 1)
    info.fileFeature.insert(FileFeature::HasImageCollection);
  return info;
}

void HevcImageFileReader::getItemListByType(ContextId context, const std::string& type,
                                            std::vector<ItemId>& items) const {
  const Parsed& p = InterParsed(context);
  if (type == "master")
    items = p.Shown(FourCC("hvc1"));
  else if (type == "grid")
    items = p.Shown(FourCC("grid"));
  else
    Fail("unknown item list '" + type + "'");
}

void HevcImageFileReader::getReferencedToItemListByType(ContextId context, ItemId to, const std::string& type,
                                                        std::vector<ItemId>& items) const {
  const Parsed& p = InterParsed(context);
  const std::uint32_t code = ListTypeCode(type);
  items.clear();
  // An item may reference the target through several boxes or name it twice in one, so each source
  // is added once: 5 to {1, 1} and 5 to {1} give just {5}. An unknown target gives an empty list.
  for (const ItemReference& reference : p.meta.references)
    if (reference.type == code && std::count(reference.to.begin(), reference.to.end(), to) &&
        !std::count(items.begin(), items.end(), reference.from))
      items.push_back(reference.from);
}

std::string HevcImageFileReader::getItemType(ContextId context, ItemId item) const {
  return FourCCText(InterParsed(context).TypeOf(item));
}

GridItem HevcImageFileReader::getItemGrid(ContextId context, ItemId grid) const {
  const Parsed& p = InterParsed(context);
  if (p.TypeOf(grid) != FourCC("grid"))
    Fail(ItemText(grid) + " is not a grid");
  std::vector<std::uint8_t> bytes = p.ItemBytes(grid);
  CByteCursor c(bytes.data(), bytes.size(), FourCC("grid"));
  if (c.U8() != 0)
    Fail("unsupported grid version");
  // Bit 0 of the flags selects 32-bit output sizes instead of 16-bit ones. The bytes 00 00 01 02
  // 04 00 03 00 describe 2 rows and 3 columns with an output of 1024 by 768.
  const bool wide = (c.U8() & 1) != 0;
  GridItem item;
  item.rowsMinusOne = c.U8();
  item.columnsMinusOne = c.U8();
  item.outputWidth = wide ? c.U32() : c.U16();
  item.outputHeight = wide ? c.U32() : c.U16();
  for (const ItemReference& reference : p.meta.references)
    if (reference.type == FourCC("dimg") && reference.from == grid)
      item.itemIds.insert(item.itemIds.end(), reference.to.begin(), reference.to.end());
  return item;
}

std::uint32_t HevcImageFileReader::getWidth(ContextId context, ItemId item) const {
  std::uint32_t width = 0, height = 0;
  InterParsed(context).Spatial(item, width, height);
  return width;
}

std::uint32_t HevcImageFileReader::getHeight(ContextId context, ItemId item) const {
  std::uint32_t width = 0, height = 0;
  InterParsed(context).Spatial(item, width, height);
  return height;
}

// An unknown item throws, while a known one without associations gives an empty list. The reported
// indexes count from 1, as getPropertyIrot expects them.
std::vector<ItemPropertyInfo> HevcImageFileReader::getItemProperties(ContextId context, ItemId item) const {
  const Parsed& p = InterParsed(context);
  p.TypeOf(item);
  std::vector<ItemPropertyInfo> list;
  auto it = p.meta.associations.find(item);
  if (it != p.meta.associations.end())
    for (std::uint32_t index : it->second)
      list.push_back({KindOf(p.meta.properties[index - 1].type), index});
  return list;
}

Rotate HevcImageFileReader::getPropertyIrot(ContextId context, std::uint32_t index) const {
  const Parsed& p = InterParsed(context);
  // This index comes from the caller, so it is checked in full; the tests for zero and for the
  // upper bound must precede the lookup.
  if (index == 0 || index > p.meta.properties.size() || p.meta.properties[index - 1].type != FourCC("irot"))
    Fail("property " + std::to_string(index) + " is not a rotation");
  const PropertyBox& irot = p.meta.properties[index - 1];
  CByteCursor c(irot.body.data(), irot.body.size(), FourCC("irot"));
  // The low two bits count quarter turns, so 3 becomes 270 degrees.
  return Rotate{static_cast<std::uint32_t>(c.U8() & 3) * 90};
}

void HevcImageFileReader::getItemDataWithDecoderParameters(ContextId context, ItemId item,
                                                           std::vector<std::uint8_t>& data) const {
  const Parsed& p = InterParsed(context);
  if (p.TypeOf(item) != FourCC("hvc1"))
    Fail(ItemText(item) + " is not an HEVC image");
  const PropertyBox* hvcc = p.FirstProperty(item, FourCC("hvcC"));
  if (!hvcc)
    Fail(ItemText(item) + " has no decoder configuration");
  HevcConfig config = ParseHevcConfig(hvcc->body.data(), hvcc->body.size());
  std::vector<std::uint8_t> bytes = p.ItemBytes(item);
  // Cleared only once the configuration and the item's bytes are at hand, so a failure up to here
  // leaves the caller's buffer as it was.
  data.clear();
  // Parameter sets go first because the decoder needs them before the picture data that refers to
  // them.
  for (const auto& nal : config.parameterSets)
    AppendAnnexB(nal.data(), nal.size(), data);
  // With 4-byte prefixes, 00 00 00 02 AB CD is appended as 00 00 00 01 AB CD.
  AppendLengthPrefixed(bytes.data(), bytes.size(), config.lengthSize, data);
}

}  // namespace heif_reader
