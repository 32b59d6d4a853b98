// Byte fixtures of the iTunes database tests.
#include "ItdbFixture.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>

std::string Hex(const std::string& text) {
  std::string bytes, digits;
  // Digits are gathered first and paired afterwards, so spaces may fall anywhere, even inside a
  // byte. Other characters throw, since skipping a typing error would silently shift the bytes
  // behind it.
  for (char c : text) {
    // The cast matters because the character tests are undefined for negative values, which a
    // plain char may hold.
    if (std::isxdigit(static_cast<unsigned char>(c)))
      digits += c;
    else if (!std::isspace(static_cast<unsigned char>(c)))
      throw std::invalid_argument("not a hex digit in a fixture");
  }
  if (digits.size() % 2)
    throw std::invalid_argument("odd number of hex digits in a fixture");
  for (size_t i = 0; i < digits.size(); i += 2)
    bytes += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  return bytes;
}

std::string ToHex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kDigits[c >> 4];
    text += kDigits[c & 15];
  }
  return text;
}

std::string ItdbFiles::Put(const std::string& name, const std::string& bytes) const {
  std::string path = Path(name);
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // when the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string ItdbFiles::Get(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool ItdbFiles::ReadFrom(const std::string& bytes, CBaseDatabaseElement& element) const {
  CBinaryReader reader;
  reader.LoadFile(Put("in.bin", bytes));
  return element.Read(reader);
}

std::string ItdbFiles::Written(CBaseDatabaseElement& element) const {
  std::string path = Path("out.bin");
  {
    // The inner block ends the writer's life before Get opens the file, so nothing is still held
    // back by it.
    CBinaryWriter writer;
    writer.LoadFile(path);
    element.Write(writer);
  }
  return Get(path);
}
