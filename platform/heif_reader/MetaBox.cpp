// Parsing of the meta box children the reader uses: hdlr, pitm, iinf/infe, iloc, iref, iprp, idat.
#include "heif_reader/MetaBox.h"

#include "heif_reader/BoxCursor.h"
#include "heif_reader/HeifLimits.h"

#include <set>

namespace heif_reader {
namespace {

// Builds a MetaBox from the body of a meta box. ParseMetaBox walks the children in file order and
// hands each known kind to its own parser, which fills its part of the result; other kinds are
// skipped. Declared counts are bounded before their loops run. Property indexes are checked
// against the property list here, but locations, references and the primary item are not matched
// with the item list, so users of the result must expect ids that have no entry.
[[noreturn]] void Fail(const std::string& what) { throw FileReaderException("heif: " + what); }

void CheckCount(std::uint64_t count, std::size_t bound, const char* what) {
  if (count > bound)
    Fail(std::string("too many ") + what);
}

void ParseHandler(const BoxView& box) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  c.U32();  // pre_defined
  if (c.U32() != FourCC("pict"))
    Fail("meta box is not a picture handler");
}

ItemId ParsePrimary(const BoxView& box) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  // The box version sets the width of the id: 16 bits in version 0, 32 bits after that.
  return version == 0 ? c.U16() : c.U32();
}

ItemEntry ParseItemInfoEntry(const BoxView& box) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  ItemEntry entry;
  // Versions 0 and 1 carry no four-character item type, so only the id is taken from them.
  if (version < 2) {
    entry.id = c.U16();
  } else if (version == 2 || version == 3) {
    entry.id = version == 2 ? c.U16() : c.U32();
    c.U16();  // item_protection_index
    entry.type = c.U32();
  } else {
    Fail("unsupported infe version " + std::to_string(version));
  }
  return entry;
}

void ParseItemInfo(const BoxView& box, int depth, MetaBox& meta) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  CheckCount(version == 0 ? c.U16() : c.U32(), kMaxItems, "items");
  // The count field is 2 or 4 bytes wide, so the start of the entries is taken from the cursor: 6
  // bytes in for version 0, 8 for later ones.
  std::size_t header = box.size - c.Remaining();
  std::set<ItemId> seen;
  for (const BoxView& child : ChildBoxes(box.body + header, box.size - header, depth + 1)) {
    if (child.type != FourCC("infe"))
      continue;
    // The declared count above is bounded but not used to drive the loop, so the entries really
    // present are bounded as well.
    CheckCount(meta.items.size() + 1, kMaxItems, "items");
    ItemEntry entry = ParseItemInfoEntry(child);
    if (!seen.insert(entry.id).second)
      Fail("item " + std::to_string(entry.id) + " listed twice");
    meta.items.push_back(entry);
  }
}

void ParseLocations(const BoxView& box, MetaBox& meta) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  if (version > 2)
    Fail("unsupported iloc version " + std::to_string(version));
  std::uint8_t sizes = c.U8(), more = c.U8();
  // Each size is one half of a byte: 44 40 means 4-byte offsets, lengths and base offsets, and no
  // extent index.
  const int offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
  // Version 0 defines no index size there, so its low four bits are ignored.
  const int indexSize = version == 0 ? 0 : (more & 15);
  // Size 0 marks a field that is absent from the entries.
  for (int s : {offsetSize, lengthSize, baseSize, indexSize})
    if (s != 0 && s != 4 && s != 8)
      Fail("bad iloc field size");
  std::uint32_t count = version < 2 ? c.U16() : c.U32();
  CheckCount(count, kMaxItems, "item locations");
  for (std::uint32_t i = 0; i < count; ++i) {
    ItemId id = version < 2 ? c.U16() : c.U32();
    ItemLocation location;
    if (version > 0)
      location.constructionMethod = c.U16() & 15;
    // A data reference index of 0 means the data is in this same file.
    if (c.U16() != 0)
      Fail("item data in other files is not supported");
    location.baseOffset = c.Unsigned(baseSize);
    std::uint16_t extents = c.U16();
    CheckCount(extents, kMaxExtentsPerItem, "extents");
    for (std::uint16_t e = 0; e < extents; ++e) {
      // The value is dropped, but reading it moves the cursor on to the offset field.
      c.Unsigned(indexSize);  // extent_index: only meaningful for construction method 2
      Extent extent;
      extent.offset = c.Unsigned(offsetSize);
      extent.length = c.Unsigned(lengthSize);
      location.extents.push_back(extent);
    }
    if (!meta.locations.emplace(id, std::move(location)).second)
      Fail("item " + std::to_string(id) + " located twice");
  }
}

void ParseReferences(const BoxView& box, int depth, MetaBox& meta) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  if (version > 1)
    Fail("unsupported iref version " + std::to_string(version));
  // Skips the 4 bytes of version and flags just read. The children are plain boxes, and the width
  // of their ids follows this box's version.
  for (const BoxView& child : ChildBoxes(box.body + 4, box.size - 4, depth + 1)) {
    CByteCursor r(child.body, child.size, child.type);
    ItemReference reference;
    reference.type = child.type;
    reference.from = version == 0 ? r.U16() : r.U32();
    std::uint16_t count = r.U16();
    for (std::uint16_t i = 0; i < count; ++i)
      reference.to.push_back(version == 0 ? r.U16() : r.U32());
    meta.references.push_back(std::move(reference));
  }
}

void ParseAssociations(const BoxView& box, MetaBox& meta) {
  CByteCursor c(box.body, box.size, box.type);
  std::uint8_t version;
  std::uint32_t flags;
  c.FullBoxHeader(version, flags);
  std::uint32_t count = c.U32();
  CheckCount(count, kMaxItems, "property associations");
  for (std::uint32_t i = 0; i < count; ++i) {
    ItemId id = version == 0 ? c.U16() : c.U32();
    // Creates the item's list or extends it, so an item named in several entries collects its
    // properties in reading order.
    std::vector<std::uint32_t>& indexes = meta.associations[id];
    std::uint8_t n = c.U8();
    for (std::uint8_t a = 0; a < n; ++a) {
      // The top bit is the essential flag and is masked off, leaving 7 or 15 bits of index: 0x83
      // and 0x8003 both give 3.
      std::uint32_t index = (flags & 1) ? (c.U16() & 0x7FFF) : (c.U8() & 0x7F);
      // Index 0 stands for no property. Dropping it keeps later lookups at index - 1 valid.
      if (index != 0)
        indexes.push_back(index);
    }
  }
}

void ParseItemProperties(const BoxView& box, int depth, MetaBox& meta) {
  bool container = false;
  for (const BoxView& child : ChildBoxes(box.body, box.size, depth + 1)) {
    if (child.type == FourCC("ipco")) {
      if (container)
        Fail("more than one property container");
      container = true;
      for (const BoxView& property : ChildBoxes(child.body, child.size, depth + 2)) {
        CheckCount(meta.properties.size() + 1, kMaxProperties, "properties");
        // Every property is kept, unknown kinds included, because the associations count boxes by
        // position and leaving one out would shift the rest.
        meta.properties.push_back(
            {property.type, std::vector<std::uint8_t>(property.body, property.body + property.size)});
      }
    } else if (child.type == FourCC("ipma")) {
      ParseAssociations(child, meta);
    }
  }
  // Runs after the walk because an ipma box may precede the ipco box. Indexes count from 1, so
  // with three properties 3 is accepted and 4 is refused.
  for (const auto& [item, indexes] : meta.associations)
    for (std::uint32_t index : indexes)
      if (index > meta.properties.size())
        Fail("item " + std::to_string(item) + " names missing property " + std::to_string(index));
}

}  // namespace

MetaBox ParseMetaBox(const std::uint8_t* body, std::size_t size) {
  CByteCursor header(body, size, FourCC("meta"));
  std::uint8_t version;
  std::uint32_t flags;
  header.FullBoxHeader(version, flags);
  MetaBox meta;
  std::set<std::uint32_t> seen;
  for (const BoxView& box : ChildBoxes(body + 4, size - 4, 1)) {
    const bool once = box.type == FourCC("hdlr") || box.type == FourCC("pitm") || box.type == FourCC("iinf") ||
                      box.type == FourCC("iloc") || box.type == FourCC("iref") || box.type == FourCC("iprp") ||
                      box.type == FourCC("idat");
    // Only the listed kinds enter the set, so other boxes may repeat. The set also shows after the
    // loop whether a handler was present.
    if (once && !seen.insert(box.type).second)
      Fail("more than one '" + FourCCText(box.type) + "' box");
    if (box.type == FourCC("hdlr"))
      ParseHandler(box);
    else if (box.type == FourCC("pitm"))
      meta.primary = ParsePrimary(box);
    else if (box.type == FourCC("iinf"))
      ParseItemInfo(box, 1, meta);
    else if (box.type == FourCC("iloc"))
      ParseLocations(box, meta);
    else if (box.type == FourCC("iref"))
      ParseReferences(box, 1, meta);
    else if (box.type == FourCC("iprp"))
      ParseItemProperties(box, 1, meta);
    else if (box.type == FourCC("idat"))
      meta.idat.assign(box.body, box.body + box.size);
  }
  // Checked last, so the handler may stand anywhere among the children.
  if (!seen.count(FourCC("hdlr")))
    Fail("meta box without handler");
  return meta;
}

}  // namespace heif_reader
