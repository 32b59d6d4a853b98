// Cover pictures of MPEG audio (ID3v2 "APIC" frames) and MP4 files (the "covr" item) through TagLib.
#include "XMediaCore/XMediaCore.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4item.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/mpegproperties.h>

#include <cstdio>
#include <fstream>

namespace {

const char kPictureFrame[] = "APIC";
const char kCoverItem[] = "covr";

// Writes the bytes to the path; a failed write leaves no file behind.
bool InterWritePicture(const TagLib::ByteVector& bytes, const std::string& path) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out && out.write(bytes.data(), bytes.size()) && out.flush())
      return true;
  }
  std::remove(path.c_str());
  return false;
}

// TagLib opens any file as MPEG audio; one found MPEG frame (a sampling rate) tells real audio.
bool InterIsMpegAudio(TagLib::MPEG::File& file) {
  return file.isValid() && file.audioProperties() != nullptr && file.audioProperties()->sampleRate() > 0;
}

// The cover-art list of the MP4 file's "covr" item; empty when it has none.
TagLib::MP4::CoverArtList InterCovers(TagLib::MP4::File& file) {
  TagLib::MP4::Tag* tag = file.tag();
  if (tag == nullptr || !tag->contains(kCoverItem))
    return TagLib::MP4::CoverArtList();
  return tag->item(kCoverItem).toCoverArtList();
}

}  // namespace

bool MediaCore_GetAudioCover(const std::string& media, const std::string& picture) {
  try {
    TagLib::MPEG::File file(media.c_str(), true, TagLib::AudioProperties::Average);
    if (!InterIsMpegAudio(file) || !file.hasID3v2Tag())
      return false;
    const TagLib::ID3v2::FrameList& frames = file.ID3v2Tag(false)->frameList(kPictureFrame);
    for (TagLib::ID3v2::Frame* frame : frames) {
      auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
      if (pic != nullptr)
        return InterWritePicture(pic->picture(), picture);
    }
    return false;
  } catch (...) {
    return false;
  }
}

// Adding a cover is not offered: the media file is never changed.
bool MediaCore_AddAudioCover(const std::string& /*media*/, const std::string& /*picture*/) { return false; }

bool MediaCore_RemoveAudioCover(const std::string& media) {
  try {
    TagLib::MPEG::File file(media.c_str(), true, TagLib::AudioProperties::Average);
    if (!InterIsMpegAudio(file))
      return false;
    if (!file.hasID3v2Tag())
      return true;
    TagLib::ID3v2::Tag* tag = file.ID3v2Tag(false);
    if (tag->frameList(kPictureFrame).isEmpty())
      return true;
    tag->removeFrames(kPictureFrame);
    return file.save();
  } catch (...) {
    return false;
  }
}

bool MediaCore_GetVideoCover(const std::string& media, const std::string& picture) {
  try {
    TagLib::MP4::File file(media.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isValid())
      return false;
    TagLib::MP4::CoverArtList covers = InterCovers(file);
    return !covers.isEmpty() && InterWritePicture(covers.front().data(), picture);
  } catch (...) {
    return false;
  }
}

bool MediaCore_AddVideoCover(const std::string& /*media*/, const std::string& /*picture*/) { return false; }

bool MediaCore_RemoveVideoCover(const std::string& media) {
  try {
    TagLib::MP4::File file(media.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isValid())
      return false;
    TagLib::MP4::Tag* tag = file.tag();
    if (tag == nullptr || !tag->contains(kCoverItem))
      return true;
    tag->setItem(kCoverItem, TagLib::MP4::Item(TagLib::MP4::CoverArtList()));
    return file.save();
  } catch (...) {
    return false;
  }
}
