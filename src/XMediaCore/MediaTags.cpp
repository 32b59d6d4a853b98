// Tag texts written back through TagLib.
#include "XMediaCore/XMediaCore.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tstring.h>

namespace {

// Copies a record's texts and year into a file's tag through TagLib's FileRef, which picks the tag
// type from the file. Texts are declared UTF-8 because TagLib otherwise reads a std::string as
// Latin-1. The setters change the tag in memory; save() writes it out.
TagLib::String InterText(const std::string& utf8) { return TagLib::String(utf8, TagLib::String::UTF8); }

}  // namespace

bool MediaCore_SetMediaInfo(const std::string& path, const MediaCore_MediaInfo& info) {
  try {
    TagLib::FileRef file(path.c_str(), true, TagLib::AudioProperties::Average);
    if (file.isNull())
      return false;
    TagLib::Tag* tag = file.tag();
    if (tag == nullptr)
      return false;
    tag->setAlbum(InterText(info.Album));
    tag->setArtist(InterText(info.Artist));
    tag->setComment(InterText(info.Comment));
    tag->setGenre(InterText(info.Genre));
    tag->setTitle(InterText(info.Title));
    // TagLib takes 0 as no year; a negative one would wrap to a huge unsigned value.
    tag->setYear(info.Year > 0 ? static_cast<unsigned int>(info.Year) : 0);
    return file.save();
  } catch (...) {
    return false;
  }
}
