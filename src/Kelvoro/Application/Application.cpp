// Media types and kinds, their mapping, and random device paths for new media files.
#include "Kelvoro/Application/Application.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <cstdio>

namespace {

// Each call seeds its own generator, so no state is shared between threads.
boost::uuids::uuid InterNewUuid() {
  boost::uuids::random_generator generator;
  return generator();
}

struct KindRow {
  IphoneMediaType type;
  IphoneMediaKind kind;
  const char* format;
};

// Type to kind and format text. Read by kind, every kind names one type, except the kind both iTunes U
// types share, which reads back as the video type.
const KindRow kKindRows[] = {
    {IphoneMediaType_AudioBook, IphoneMediaKind_AudioBook, "MPEG Audio"},
    {IphoneMediaType_Podcast, IphoneMediaKind_Podcast, "MPEG Audio"},
    {IphoneMediaType_Music, IphoneMediaKind_Audio, "MPEG Audio"},
    {IphoneMediaType_iTunesUAudio, IphoneMediaKind_iTunesU, "MPEG Audio"},
    {IphoneMediaType_VideoPodcast, IphoneMediaKind_VideoPodcast, "MPEG Video"},
    {IphoneMediaType_TVShow, IphoneMediaKind_TVShow, "MPEG Video"},
    {IphoneMediaType_MusicVideo, IphoneMediaKind_MusicVideo, "MPEG Video"},
    {IphoneMediaType_Movie, IphoneMediaKind_Movie, "MPEG Video"},
    {IphoneMediaType_iTunesU, IphoneMediaKind_iTunesU, "MPEG Video"},
    {IphoneMediaType_HomeVideo, IphoneMediaKind_HomeVideo, "MPEG Video"},
    {IphoneMediaType_Ringtone, IphoneMediaKind_Ringtone, "Ringtone"},
    {IphoneMediaType_EPUB, IphoneMediaKind_EPUB, "EPUB"},
    {IphoneMediaType_PDF, IphoneMediaKind_PDF, "PDF"},
};

}  // namespace

std::string CApplication::CreateRandom4String() {
  boost::uuids::uuid id = InterNewUuid();
  char text[8];
  std::snprintf(text, sizeof(text), "%02X%02X", id.data[14], id.data[15]);
  return text;
}

std::string CApplication::CreateRandomFString() {
  boost::uuids::uuid id = InterNewUuid();
  char text[8];
  std::snprintf(text, sizeof(text), "F%02d", id.data[15] % 100);
  return text;
}

std::string CApplication::CreateItunesPath(IphoneMediaType type, const std::string& extension) {
  if (type == IphoneMediaType_EPUB || type == IphoneMediaType_PDF)
    return ":Books:" + CreateRandom4String() + "." + extension;
  if (type == IphoneMediaType_Ringtone)
    return ":iTunes_Control:Ringtones:" + CreateRandom4String() + "." + extension;
  std::string folder = CreateRandomFString();
  return ":iTunes_Control:Music:" + folder + ":" + CreateRandom4String() + "." + extension;
}

IphoneMediaKind CApplication::MediaTypeToMediaKind(IphoneMediaType type, std::string& format) {
  format = "MPEG Audio";
  for (const KindRow& row : kKindRows) {
    if (row.type == type) {
      format = row.format;
      return row.kind;
    }
  }
  return IphoneMediaKind_Audio;
}

IphoneMediaType CApplication::MediaKindToMediaType(IphoneMediaKind kind) {
  if (kind == IphoneMediaKind_iTunesU)
    return IphoneMediaType_iTunesU;
  for (const KindRow& row : kKindRows) {
    if (row.kind == kind)
      return row.type;
  }
  return IphoneMediaType_Music;
}
