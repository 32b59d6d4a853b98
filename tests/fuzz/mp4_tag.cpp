// Fuzz target: the MP4 tag reader walks any file without crashing, leaking or allocating beyond the file.
#include "Kelvoro/DatabaseParse/iTunesCDB/MyMP4Tag.h"
#include "support/MemoryFile.h"

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  MemoryFile input;
  input.Put(bytes, size);
  CMyMP4Tag tag;
  if (tag.AnalyzeFile(input.Path().c_str())) {
    unsigned long length = 0;
    const char* picture = tag.GetPicAddr(&length);
    if (picture && length > size) __builtin_trap();  // a picture cannot be larger than the file it came from
  }
  return 0;
}
