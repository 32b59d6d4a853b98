// Which tag texts of a media file come from 8-bit ID3 frames.
// Those are ID3v1 fields and ID3v2 Latin-1 frames, whose bytes may be legacy GBK text. Safe for concurrent use.
#pragma once

#include <set>
#include <string>

namespace zu {
namespace media {

// The media library's names ("Album", "Performer", "Title", ...) of the general values that the file's ID3 tags
// hold in 8-bit frames: an ID3v2 frame in Latin-1, or an ID3v1 field where no ID3v2 frame holds the value.
// format is the media library's container name; only "MPEG Audio", "Wave" and "AIFF" files carry ID3 tags here.
// Empty for every other file and for files TagLib cannot read.
std::set<std::string> EightBitTagFields(const std::string& path, const std::string& format);

}  // namespace media
}  // namespace zu
