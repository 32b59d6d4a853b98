// Bounds on what a HEIF file may declare; anything beyond them is refused as malformed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace heif_reader {

// Container structure.
constexpr int kMaxBoxDepth = 8;                        // nesting below the file's top level
constexpr std::size_t kMaxChildBoxes = 65536;          // boxes in one container (the file included)
constexpr std::uint64_t kMaxMetaBoxBytes = 16u << 20;  // the root meta box is read whole
constexpr std::size_t kMaxItems = 16384;               // item entries, locations and associations
constexpr std::size_t kMaxProperties = 16384;          // boxes in the property container
constexpr std::size_t kMaxExtentsPerItem = 1024;
constexpr std::uint64_t kMaxItemDataBytes = 256u << 20;    // one item's data, all extents together
constexpr std::uint64_t kMaxCodedImageBytes = 256u << 20;  // all coded items of one image together

// Pictures: declared sizes, mosaics and decoded tiles together.
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;

}  // namespace heif_reader
