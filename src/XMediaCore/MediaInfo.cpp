// Media properties and tag texts through MediaInfoLib, and the media core's start-up call.
#include "XMediaCore/XMediaCore.h"

#include <MediaInfo/MediaInfo.h>

#include "XMediaCore/TagFrames.h"

#include <climits>
#include <cstdlib>
#include <set>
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

// A general tag value: bytes of legacy text when it comes from an 8-bit tag frame, else Unicode.
std::string InterTagText(MediaInfo& mi, const wchar_t* name, const std::set<std::string>& eightBit) {
  const std::wstring text = InterGet(mi, MediaInfoLib::Stream_General, name);
  std::string key;
  for (const wchar_t* c = name; *c; ++c)
    key += static_cast<char>(*c);
  return eightBit.count(key) ? toWString(text) : UnicodeTagText(text);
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
    info.Format = UnicodeTagText(InterGet(mi, Stream_General, L"Format"));
    const std::set<std::string> eightBit = zu::media::EightBitTagFields(path, info.Format);
    info.Album = InterTagText(mi, L"Album", eightBit);
    info.Artist = InterTagText(mi, L"Author", eightBit);
    if (info.Artist.empty())
      info.Artist = InterTagText(mi, L"Performer", eightBit);
    info.Genre = InterTagText(mi, L"Genre", eightBit);
    info.Composer = InterTagText(mi, L"Composer", eightBit);
    info.Comment = InterTagText(mi, L"Comment", eightBit);
    info.Title = InterTagText(mi, L"Title", eightBit);
    info.Width = InterNumber(InterGet(mi, Stream_Video, L"Width"));
    info.Height = InterNumber(InterGet(mi, Stream_Video, L"Height"));
    info.Rotation = UnicodeTagText(InterGet(mi, Stream_Video, L"Rotation"));
    info.AlbumArtist = InterTagText(mi, L"Album/Performer", eightBit);
    out = info;
    return true;
  } catch (...) {
    return false;
  }
}
