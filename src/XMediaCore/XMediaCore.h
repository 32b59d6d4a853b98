// The media core: media properties and tags, cover pictures, pictures of a video's opening seconds and picture
// scaling. Plain functions: UTF-8 paths in, a bool out; no shared state, no log, no exceptions to the caller.
// Safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "TavroExport.h"

// A media file's properties, filled by MediaCore_GetMediaInfo. Texts are UTF-8.
struct MediaCore_MediaInfo {
  int Duration = 0;      // play time, milliseconds
  int Year = 0;          // leading number of the recorded date
  int BitRate = 0;       // audio, bits per second
  int SamplingRate = 0;  // audio, Hz
  int Channels = 0;
  std::string Album;
  std::string Artist;  // the author, else the performer
  std::string Genre;
  std::string Composer;
  std::string Comment;
  std::string Format;  // container format as the library names it
  std::string AlbumArtist;
  std::string Title;
  int Width = 0;  // video, pixels
  int Height = 0;
  std::string Rotation;  // video, degrees as the library writes them
};

// Form of condata's output; only one byte per character is used.
enum aType { aType_Byte = 0 };

// Start-up call of the media core; always true.
TAVRO_KELVORO_EXPORT bool MediaCore_Init(const std::string& work_dir, const std::string& log_name);
// True when the file was opened and has a duration; on false the record is left as it was.
TAVRO_KELVORO_EXPORT bool MediaCore_GetMediaInfo(const std::string& path, MediaCore_MediaInfo& info);

namespace zu {
namespace media {

// How a read of a file's media information went: read, no media (it did not open as media or has no duration),
// or the reader did not finish within its memory and time bounds.
enum class MediaInfoRead { kRead, kNoMedia, kOutOfBounds };
// MediaCore_GetMediaInfo's read, telling the three apart; info is filled only when read.
MediaInfoRead ReadMediaInfo(const std::string& path, MediaCore_MediaInfo& info);

}  // namespace media
}  // namespace zu
// Writes album, artist, comment, genre, title and year; the save's result.
TAVRO_KELVORO_EXPORT bool MediaCore_SetMediaInfo(const std::string& path, const MediaCore_MediaInfo& info);

// Cover pictures of MPEG audio (ID3v2 "APIC") and MP4 ("covr") files. The Get forms write the first picture,
// bytes unchanged, to the picture path; the Remove forms answer true when there is nothing to remove.
TAVRO_KELVORO_EXPORT bool MediaCore_GetAudioCover(const std::string& media, const std::string& picture);
TAVRO_KELVORO_EXPORT bool MediaCore_AddAudioCover(const std::string& media, const std::string& picture);
TAVRO_KELVORO_EXPORT bool MediaCore_RemoveAudioCover(const std::string& media);
TAVRO_KELVORO_EXPORT bool MediaCore_GetVideoCover(const std::string& media, const std::string& picture);
TAVRO_KELVORO_EXPORT bool MediaCore_AddVideoCover(const std::string& media, const std::string& picture);
TAVRO_KELVORO_EXPORT bool MediaCore_RemoveVideoCover(const std::string& media);

// Pictures of the video's first seconds as Motion JPEG, scaled to width x height, through the bundle's ffmpeg.
TAVRO_KELVORO_EXPORT bool MediaCore_VideoShort(const std::string& video, int width, int height, int seconds,
                                               const std::string& output);
// The video's first picture as one JPEG, as stored (not turned by the container's rotation), scaled to width x
// height, through the bundle's ffmpeg.
TAVRO_KELVORO_EXPORT bool MediaCore_VideoFrame(const std::string& video, int width, int height,
                                               const std::string& output);
// The picture scaled to width x height, in the type of the output's extension, through the bundle's ffmpeg.
TAVRO_KELVORO_EXPORT bool MediaCore_PicCovert(const std::string& input, int width, int height,
                                              const std::string& output);

// Tag text of an 8-bit tag frame to UTF-8: ASCII unchanged; text with a character of 256 or more encoded as UTF-8;
// other text taken as bytes, read as GBK when it is valid GBK and as Latin-1 otherwise. Cut at the first zero
// character.
std::string toWString(const std::wstring& text);
// Unicode text (of Unicode tag frames, MP4, FLAC and Vorbis tags) to UTF-8, cut at the first zero character.
std::string UnicodeTagText(const std::wstring& text);
// With aType_Byte, the low 8 bits of each character; empty for any other form.
std::vector<char> condata(const std::wstring& text, aType form);
// Rewrites the zero-terminated Latin-1 text in the buffer as UTF-8: 0 on success, else the size needed
// (the buffer is then unchanged).
size_t iso8859_1_to_utf8(char* buffer, size_t size);
// A new malloc'd UTF-8 copy of at most length bytes of the zero-terminated Latin-1 text; null when it cannot
// be made. The caller frees it.
char* iso88959_to_utf8(const char* text, int length);
// UTF-8 of the zero-terminated UTF-16 units (pairs combined, a lone surrogate as U+FFFD); the bytes written before the
// terminating zero. The destination holds 3 bytes per unit plus one.
int UTF16to8(const char16_t* source, char* destination);
