// Media properties and tag texts through MediaInfoLib in the bounded helper process, and the media core's start-up
// call.
#include "XMediaCore/XMediaCore.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "ProcessRun.h"
#include "XMediaCore/MediaInfoFields.h"
#include "XMediaCore/TagFrames.h"
#include "filesystem/bundle_utility.h"

namespace {

// What reading one file's information may cost: the helper's address space and its time.
constexpr unsigned long long kMediaInfoMemory = 512ULL << 20;
constexpr std::chrono::milliseconds kMediaInfoTime{10000};

// The field values of the helper's output (see tools/mediaprobe); false when it is cut or malformed.
bool InterReadFields(const std::string& output, std::map<std::wstring, std::wstring>& fields) {
  size_t at = 0;
  for (const zu::media::MediaInfoField& field : zu::media::kMediaInfoFields) {
    const size_t line = output.find('\n', at);
    if (line == std::string::npos || line == at || line - at > 9)
      return false;
    const size_t count = strtoul(output.c_str() + at, nullptr, 10);
    at = line + 1;
    if (count > (output.size() - at) / sizeof(wchar_t))
      return false;
    std::wstring value(count, L'\0');
    memcpy(&value[0], output.data() + at, count * sizeof(wchar_t));
    at += count * sizeof(wchar_t);
    fields[field.name] = value;
  }
  return at == output.size();
}

// The file's fields as the helper read them in a process of its own: kRead with the fields, kNoMedia when the file
// did not open as media (or there is no helper to ask), kOutOfBounds when the helper failed, ran out of its memory
// or time, or printed what is no field list.
zu::media::MediaInfoRead InterRunHelper(const std::string& path, std::map<std::wstring, std::wstring>& fields) {
  using zu::media::MediaInfoRead;
  const std::string helper = zu::filesystem::bundle_utility::get_resource_path("mediaprobe");
  if (helper.empty())
    return MediaInfoRead::kNoMedia;
  std::string output;
  zu::process::RunOptions options;
  options.output = &output;
  const zu::process::RunResult run =
      zu::process::Run({helper, std::to_string(kMediaInfoMemory), path}, kMediaInfoTime, options);
  if (run.outcome == zu::process::RunOutcome::kExited && run.status == zu::media::kMediaProbeNoMedia)
    return MediaInfoRead::kNoMedia;
  return run.Succeeded() && !run.output_cut && InterReadFields(output, fields) ? MediaInfoRead::kRead
                                                                               : MediaInfoRead::kOutOfBounds;
}

std::wstring InterGet(const std::map<std::wstring, std::wstring>& fields, const wchar_t* name) {
  auto found = fields.find(name);
  return found == fields.end() ? std::wstring() : found->second;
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
std::string InterTagText(const std::map<std::wstring, std::wstring>& fields, const wchar_t* name,
                         const std::set<std::string>& eightBit) {
  const std::wstring text = InterGet(fields, name);
  std::string key;
  for (const wchar_t* c = name; *c; ++c)
    key += static_cast<char>(*c);
  return eightBit.count(key) ? toWString(text) : UnicodeTagText(text);
}

}  // namespace

bool MediaCore_Init(const std::string& /*work_dir*/, const std::string& /*log_name*/) { return true; }

bool MediaCore_GetMediaInfo(const std::string& path, MediaCore_MediaInfo& out) {
  return zu::media::ReadMediaInfo(path, out) == zu::media::MediaInfoRead::kRead;
}

zu::media::MediaInfoRead zu::media::ReadMediaInfo(const std::string& path, MediaCore_MediaInfo& out) {
  try {
    std::map<std::wstring, std::wstring> fields;
    const MediaInfoRead ran = InterRunHelper(path, fields);
    if (ran != MediaInfoRead::kRead)
      return ran;
    MediaCore_MediaInfo info;
    info.Duration = InterNumber(InterGet(fields, L"Duration"));
    if (info.Duration <= 0)
      return MediaInfoRead::kNoMedia;
    info.Year = InterNumber(InterGet(fields, L"Recorded_Date"));
    info.BitRate = InterNumber(InterGet(fields, L"BitRate"));
    info.SamplingRate = InterNumber(InterGet(fields, L"SamplingRate"));
    info.Channels = InterNumber(InterGet(fields, L"Channels"));
    info.Format = UnicodeTagText(InterGet(fields, L"Format"));
    const std::set<std::string> eightBit = zu::media::EightBitTagFields(path, info.Format);
    info.Album = InterTagText(fields, L"Album", eightBit);
    info.Artist = InterTagText(fields, L"Author", eightBit);
    if (info.Artist.empty())
      info.Artist = InterTagText(fields, L"Performer", eightBit);
    info.Genre = InterTagText(fields, L"Genre", eightBit);
    info.Composer = InterTagText(fields, L"Composer", eightBit);
    info.Comment = InterTagText(fields, L"Comment", eightBit);
    info.Title = InterTagText(fields, L"Title", eightBit);
    info.Width = InterNumber(InterGet(fields, L"Width"));
    info.Height = InterNumber(InterGet(fields, L"Height"));
    info.Rotation = UnicodeTagText(InterGet(fields, L"Rotation"));
    info.AlbumArtist = InterTagText(fields, L"Album/Performer", eightBit);
    out = info;
    return MediaInfoRead::kRead;
  } catch (...) {
    return MediaInfoRead::kNoMedia;
  }
}
