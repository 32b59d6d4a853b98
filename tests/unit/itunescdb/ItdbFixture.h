// Byte fixtures of the iTunes database tests: hex texts to bytes, files in a private folder, and reading
// elements from them.
#pragma once

#include <string>

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"
#include "ScratchFolder.h"

// The bytes of a hex text; spaces and line breaks are ignored.
std::string Hex(const std::string& text);
// Lower-case hex of the bytes, for failure messages.
std::string ToHex(const std::string& bytes);

// A private folder for the files of one test, removed with them.
class ItdbFiles : public ScratchFolder {
 public:
  ItdbFiles() : ScratchFolder("itdb-test") {}

  // Writes the bytes to a new file; its path.
  std::string Put(const std::string& name, const std::string& bytes) const;
  // The whole file.
  static std::string Get(const std::string& path);
  // Reads the element from a file holding the bytes; false when its Read fails.
  bool ReadFrom(const std::string& bytes, CBaseDatabaseElement& element) const;
  // The bytes the element writes.
  std::string Written(CBaseDatabaseElement& element) const;
};
