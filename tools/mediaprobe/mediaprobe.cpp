// mediaprobe: prints a media file's information fields through MediaInfoLib, its memory bounded, so that a
// damaged file costs the host nothing. Usage: mediaprobe MEMORY_BYTES PATH. Output, for each field of
// kMediaInfoFields in order: the value's length in wide characters, a line feed, then its wide characters as
// they lie in memory. Exit status 0 with the fields, 1 when the file did not open, 2 for wrong arguments.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <MediaInfo/MediaInfo.h>

#include "XMediaCore/MediaInfoFields.h"

namespace {

MediaInfoLib::stream_t InterStream(zu::media::MediaInfoStream stream) {
  switch (stream) {
    case zu::media::MediaInfoStream::kAudio:
      return MediaInfoLib::Stream_Audio;
    case zu::media::MediaInfoStream::kVideo:
      return MediaInfoLib::Stream_Video;
    default:
      return MediaInfoLib::Stream_General;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  char* end = nullptr;
  const unsigned long long memory = strtoull(argv[1], &end, 10);
  const rlimit limit{memory, memory};
  if (end == argv[1] || *end != '\0' || memory == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
    return 2;
  try {
    MediaInfoLib::MediaInfo mi;
    // One wide character per byte, as the library's callers pass their paths.
    std::wstring name;
    for (const char* c = argv[2]; *c; ++c)
      name += static_cast<wchar_t>(static_cast<unsigned char>(*c));
    if (mi.Open(name) != 1)
      return zu::media::kMediaProbeNoMedia;
    std::string out;
    for (const zu::media::MediaInfoField& field : zu::media::kMediaInfoFields) {
      const std::wstring value =
          mi.Get(InterStream(field.stream), 0, field.name, MediaInfoLib::Info_Text, MediaInfoLib::Info_Name);
      out += std::to_string(value.size()) + "\n";
      out.append(reinterpret_cast<const char*>(value.data()), value.size() * sizeof(wchar_t));
    }
    return fwrite(out.data(), 1, out.size(), stdout) == out.size() && fflush(stdout) == 0 ? 0 : 1;
  } catch (...) {
    return 1;  // out of its memory bound, among others
  }
}
