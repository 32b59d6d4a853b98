// Fuzz target: a row of iTunes database data sets read, written, read again and written again; the two
// writes must be equal, and nothing the input claims may crash, leak or allocate beyond the input.
#include <cstdlib>
#include <vector>

#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "support/MemoryFile.h"

namespace {

typedef CBaseDatabaseElement::Ptr Ptr;

bool ReadSets(const std::string& path, std::vector<Ptr>& sets) {
  CBinaryReader reader;
  reader.LoadFile(path);
  return CITunesMHSD::ReadSets(reader, nullptr, sets);
}

std::string Written(MemoryFile& file, const std::vector<Ptr>& sets) {
  {
    CBinaryWriter writer;
    writer.LoadFile(file.Path());
    for (const Ptr& set : sets) set->Write(writer);
  }
  return file.Get();
}

}  // namespace

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  MemoryFile input, first, second;
  input.Put(bytes, size);
  std::vector<Ptr> sets;
  if (!ReadSets(input.Path(), sets)) return 0;
  const std::string once = Written(first, sets);
  std::vector<Ptr> again;
  if (!ReadSets(first.Path(), again)) abort();  // what was written must read back
  if (Written(second, again) != once) abort();  // and write the same bytes again
  return 0;
}
