// Fuzz target: a whole iTunes database file (header plain, body deflated or plain) read, saved, read again and
// saved again; both saves must be equal, and no claim of the input may crash, leak or allocate beyond it.
#include <cstdlib>

#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "support/MemoryFile.h"

namespace {

bool Read(const std::string& path, CITunesCDB& database) {
  CBinaryReader reader;
  reader.LoadFile(path);
  return database.Read(reader);
}

}  // namespace

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  MemoryFile input, first, second;
  input.Put(bytes, size);
  CITunesCDB database(nullptr);
  if (!Read(input.Path(), database)) return 0;
  if (!database.WriteFile(first.Path())) abort();  // a database that was read can be saved
  CITunesCDB again(nullptr);
  if (!Read(first.Path(), again) || !again.WriteFile(second.Path()) || second.Get() != first.Get())
    abort();  // and what was saved reads back and saves the same bytes
  return 0;
}
