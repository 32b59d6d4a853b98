// Media properties and tag texts through MediaInfoLib, and the media core's start-up call.
#include "XMediaCore/XMediaCore.h"

#include <MediaInfo/MediaInfo.h>

#include <climits>
#include <cstdlib>
#include <vector>

namespace {

using MediaInfoLib::MediaInfo;
using MediaInfoLib::stream_t;

std::wstring InterGet(MediaInfo& mi, stream_t kind, const wchar_t* name) {
  return mi.Get(kind, 0, name, MediaInfoLib::Info_Text, MediaInfoLib::Info_Name);
}

// The leading decimal number of the text (white space and a sign allowed), clamped to int; 0 without digits.
int InterNumber(const std::wstring& text) {
  std::vector<char> bytes = condata(text, aType_Byte);
  bytes.push_back('\0');
  long value = strtol(bytes.data(), nullptr, 10);
  if (value > INT_MAX)
    return INT_MAX;
  if (value < INT_MIN)
    return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

bool MediaCore_Init(const std::string& /*work_dir*/, const std::string& /*log_name*/) { return true; }

bool MediaCore_GetMediaInfo(const std::string& path, MediaCore_MediaInfo& out) {
  try {
    MediaInfo mi;
    // One wide character per byte: the callers pass copies with ASCII names.
    std::wstring name;
    for (unsigned char c : path)
      name += static_cast<wchar_t>(c);
    if (mi.Open(name) != 1)
      return false;
    using MediaInfoLib::Stream_Audio;
    using MediaInfoLib::Stream_General;
    using MediaInfoLib::Stream_Video;
    MediaCore_MediaInfo info;
    info.Duration = InterNumber(InterGet(mi, Stream_General, L"Duration"));
    if (info.Duration <= 0)
      return false;
    info.Year = InterNumber(InterGet(mi, Stream_General, L"Recorded_Date"));
    info.BitRate = InterNumber(InterGet(mi, Stream_Audio, L"BitRate"));
    info.SamplingRate = InterNumber(InterGet(mi, Stream_Audio, L"SamplingRate"));
    info.Channels = InterNumber(InterGet(mi, Stream_Audio, L"Channels"));
    info.Album = toWString(InterGet(mi, Stream_General, L"Album"));
    info.Artist = toWString(InterGet(mi, Stream_General, L"Author"));
    if (info.Artist.empty())
      info.Artist = toWString(InterGet(mi, Stream_General, L"Performer"));
    info.Genre = toWString(InterGet(mi, Stream_General, L"Genre"));
    info.Composer = toWString(InterGet(mi, Stream_General, L"Composer"));
    info.Comment = toWString(InterGet(mi, Stream_General, L"Comment"));
    info.Format = toWString(InterGet(mi, Stream_General, L"Format"));
    info.Title = toWString(InterGet(mi, Stream_General, L"Title"));
    info.Width = InterNumber(InterGet(mi, Stream_Video, L"Width"));
    info.Height = InterNumber(InterGet(mi, Stream_Video, L"Height"));
    info.Rotation = toWString(InterGet(mi, Stream_Video, L"Rotation"));
    info.AlbumArtist = toWString(InterGet(mi, Stream_General, L"Album/Performer"));
    out = info;
    return true;
  } catch (...) {
    return false;
  }
}
