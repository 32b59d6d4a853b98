// The 8-bit tag frames of a file's ID3 tags, found through TagLib.
#include "XMediaCore/TagFrames.h"

#include <taglib/aifffile.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>

namespace zu {
namespace media {

namespace {

// A value of the media library, the ID3v2 frame that holds it and the ID3v1 field that stands in for it.
struct InterField {
  const char* name;
  const char* frame;
  const char* description;  // of a TXXX or COMM frame; null for the other frames
  TagLib::String (TagLib::ID3v1::Tag::*v1)() const;
};

const InterField kFields[] = {
    {"Album", "TALB", nullptr, &TagLib::ID3v1::Tag::album},
    {"Performer", "TPE1", nullptr, &TagLib::ID3v1::Tag::artist},
    {"Author", "TXXX", "Author", nullptr},
    {"Title", "TIT2", nullptr, &TagLib::ID3v1::Tag::title},
    {"Genre", "TCON", nullptr, nullptr},  // an ID3v1 genre is a number with an ASCII name
    {"Composer", "TCOM", nullptr, nullptr},
    {"Comment", "COMM", "", &TagLib::ID3v1::Tag::comment},  // described comments are values of their own
    {"Album/Performer", "TPE2", nullptr, nullptr},
};

// The encoding of the first frame that holds the value; false when no frame does.
bool InterFrameEncoding(const TagLib::ID3v2::Tag& tag, const InterField& field, TagLib::String::Type& encoding) {
  for (TagLib::ID3v2::Frame* frame : tag.frameList(field.frame)) {
    if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      if (field.description == nullptr || user->description() != field.description)
        continue;
      encoding = user->textEncoding();
      return true;
    }
    if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
      encoding = text->textEncoding();
      return true;
    }
    if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
      if (field.description == nullptr || comment->description() != field.description)
        continue;
      encoding = comment->textEncoding();
      return true;
    }
  }
  return false;
}

std::set<std::string> InterFields(const TagLib::ID3v2::Tag* v2, const TagLib::ID3v1::Tag* v1) {
  std::set<std::string> eightBit;
  for (const InterField& field : kFields) {
    TagLib::String::Type encoding = TagLib::String::Latin1;
    if (v2 != nullptr && InterFrameEncoding(*v2, field, encoding)) {
      if (encoding == TagLib::String::Latin1)
        eightBit.insert(field.name);
    } else if (v1 != nullptr && field.v1 != nullptr && !(v1->*field.v1)().isEmpty()) {
      eightBit.insert(field.name);
    }
  }
  return eightBit;
}

}  // namespace

std::set<std::string> EightBitTagFields(const std::string& path, const std::string& format) {
  try {
    if (format == "MPEG Audio") {
      TagLib::MPEG::File file(path.c_str(), false);
      return file.isValid() ? InterFields(file.ID3v2Tag(false), file.ID3v1Tag(false)) : std::set<std::string>();
    }
    if (format == "Wave") {
      TagLib::RIFF::WAV::File file(path.c_str(), false);
      return file.isValid() && file.hasID3v2Tag() ? InterFields(file.ID3v2Tag(), nullptr) : std::set<std::string>();
    }
    if (format == "AIFF") {
      TagLib::RIFF::AIFF::File file(path.c_str(), false);
      return file.isValid() && file.hasID3v2Tag() ? InterFields(file.tag(), nullptr) : std::set<std::string>();
    }
  } catch (...) {
  }
  return {};
}

}  // namespace media
}  // namespace zu
