// Sizes of the iTunes database records that bound what a file may claim.
#pragma once

namespace zu {
namespace itdb {

// Header of the list records (tracks, playlists, albums, artists): tag, header size and count.
constexpr int kListHeadSize = 12;
// Header of every data object, and the fixed part of a text object's value.
constexpr int kMhodHeaderSize = 24;
constexpr int kMhodStringValueHead = 16;
// The position of a playlist entry, in front of its tail.
constexpr int kMhodOrderValue = 4;
// Zero bytes behind the position of a new position object.
constexpr int kMhodOrderNewTail = 16;

}  // namespace itdb
}  // namespace zu
