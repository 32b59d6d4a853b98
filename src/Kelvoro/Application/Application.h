// Media types and kinds of the phone's media, their mapping, and the device paths of new media files.
// Stateless; safe for concurrent use.
#pragma once

#include <string>

// The system's media type: one bit per value.
enum IphoneMediaType : int {
  IphoneMediaType_AudioBook = 2,
  IphoneMediaType_Podcast = 4,
  IphoneMediaType_Music = 8,
  IphoneMediaType_iTunesUAudio = 0x20,
  IphoneMediaType_VideoPodcast = 0x100,
  IphoneMediaType_TVShow = 0x200,
  IphoneMediaType_MusicVideo = 0x400,
  IphoneMediaType_Movie = 0x800,
  IphoneMediaType_iTunesU = 0x1000,
  IphoneMediaType_HomeVideo = 0x2000,
  IphoneMediaType_Ringtone = 0x4000,
  IphoneMediaType_EPUB = 0x10000,
  IphoneMediaType_PDF = 0x800000,
};

// The media kind as the iTunes database stores it in a track record.
enum IphoneMediaKind : int {
  IphoneMediaKind_Audio = 1,
  IphoneMediaKind_Movie = 2,
  IphoneMediaKind_Podcast = 4,
  IphoneMediaKind_VideoPodcast = 6,
  IphoneMediaKind_AudioBook = 8,
  IphoneMediaKind_MusicVideo = 0x20,
  IphoneMediaKind_TVShow = 0x40,
  IphoneMediaKind_HomeVideo = 0x400,
  IphoneMediaKind_Ringtone = 0x4000,
  IphoneMediaKind_iTunesU = 0x200002,
  IphoneMediaKind_EPUB = 0x400000,
  IphoneMediaKind_PDF = 0x800000,
};

class CApplication {
 public:
  CApplication() = delete;

  // Four upper-case hex digits from the last two bytes of a new random UUID.
  static std::string CreateRandom4String();
  // "F00" to "F99" from the last byte of a new random UUID.
  static std::string CreateRandomFString();
  // The colon-form device path of a new file of the type; the extension (without its dot) is kept as given.
  static std::string CreateItunesPath(IphoneMediaType type, const std::string& extension);
  // The kind stored for the type, and the format text of its file-type string; music for unknown types.
  static IphoneMediaKind MediaTypeToMediaKind(IphoneMediaType type, std::string& format);
  // The type of a stored kind; music for unknown kinds.
  static IphoneMediaType MediaKindToMediaType(IphoneMediaKind kind);
};
