// The media information fields the media-information helper (tools/mediaprobe) prints, in its output's order.
#pragma once

namespace zu {
namespace media {

enum class MediaInfoStream { kGeneral, kAudio, kVideo };

// The helper's exit status when the file did not open as media (any other failure exits 1 or 2, or is stopped).
constexpr int kMediaProbeNoMedia = 3;

struct MediaInfoField {
  MediaInfoStream stream;
  const wchar_t* name;  // unique among the fields
};

constexpr MediaInfoField kMediaInfoFields[] = {
    {MediaInfoStream::kGeneral, L"Duration"},
    {MediaInfoStream::kGeneral, L"Recorded_Date"},
    {MediaInfoStream::kAudio, L"BitRate"},
    {MediaInfoStream::kAudio, L"SamplingRate"},
    {MediaInfoStream::kAudio, L"Channels"},
    {MediaInfoStream::kGeneral, L"Format"},
    {MediaInfoStream::kGeneral, L"Album"},
    {MediaInfoStream::kGeneral, L"Author"},
    {MediaInfoStream::kGeneral, L"Performer"},
    {MediaInfoStream::kGeneral, L"Genre"},
    {MediaInfoStream::kGeneral, L"Composer"},
    {MediaInfoStream::kGeneral, L"Comment"},
    {MediaInfoStream::kGeneral, L"Title"},
    {MediaInfoStream::kVideo, L"Width"},
    {MediaInfoStream::kVideo, L"Height"},
    {MediaInfoStream::kVideo, L"Rotation"},
    {MediaInfoStream::kGeneral, L"Album/Performer"},
};

}  // namespace media
}  // namespace zu
