// Binary file stream over one stdio stream.
#include "BinaryFileStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "TavroAssert.h"

// Gives typed binary access to one stdio stream, which the object owns from LoadFile until Close
// or destruction. Integers pass through two templates that build or split values by shifting, so
// the file's byte order does not depend on the host. Reads, writes and seeks share the stream's
// single position, so fields must be taken in file order unless the caller seeks. Transfers report
// only a byte count.
CXFile::CXFile() : m_pFile(nullptr) {}

CXFile::~CXFile() { Close(); }

// No file may be open on entry: the pointer is overwritten below without closing an earlier
// stream.
int CXFile::LoadFile(const std::string& path, Mode mode) {
  TAVRO_ASSERT(NULL == m_pFile);
  const char* openMode = nullptr;
  switch (mode) {
    case Mode_Create:
      openMode = "wb+";
      break;
    case Mode_ReadWrite:
      openMode = "rb+";
      break;
    case Mode_OpenOrCreate: {
      struct stat st;
      // "wb+" would empty an existing file, so it is chosen only when stat finds nothing at the
      // path.
      openMode = stat(path.c_str(), &st) == 0 ? "rb+" : "wb+";
      break;
    }
    case Mode_ReadOnly:
      openMode = "rb";
      break;
    default:
      TAVRO_ASSERT(false);
  }
  m_pFile = std::fopen(path.c_str(), openMode);
  if (m_pFile == nullptr)
    return 100;
  if (mode == Mode_ReadWrite || mode == Mode_OpenOrCreate)
    fseeko(m_pFile, 0, SEEK_SET);
  return 0;
}

// The pointer is cleared even when fclose fails, because the stream is gone either way; a second
// Close then returns 0. fclose also flushes, so its result can be the first sign of a lost write,
// and the destructor drops that result.
int CXFile::Close() {
  if (m_pFile == nullptr)
    return 0;
  int result = std::fclose(m_pFile);
  m_pFile = nullptr;
  return result;
}

bool CXFile::IsOpen() const { return m_pFile != nullptr; }

long long CXFile::GetFileSize() {
  if (m_pFile == nullptr)
    return -1;
  // The size is measured by moving to the end, so the old position is saved here and restored
  // before returning.
  off_t position = ftello(m_pFile);
  fseeko(m_pFile, 0, SEEK_END);
  off_t size = ftello(m_pFile);
  fseeko(m_pFile, position, SEEK_SET);
  return size;
}

long long CXFile::GetFilePosition() { return m_pFile ? ftello(m_pFile) : -1; }

int CXFile::SetFilePositon(long long position) { return m_pFile && fseeko(m_pFile, position, SEEK_SET) == 0 ? 0 : -1; }

int CXFile::Seek(long long offset, int origin) {
  static const int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // The range check must precede the table lookup. For example, Seek(-4, 2) lands four bytes
  // before the end.
  if (m_pFile == nullptr || origin < 0 || origin > 2)
    return -1;
  return fseeko(m_pFile, offset, kOrigins[origin]);
}

// Negative counts step back: at position 10, Skip(-4) moves to 6, while at 2 the target -2 is
// refused with -1. Moving past the end succeeds, and later reads there give nothing.
int CXFile::Skip(long long count) {
  IBinaryStream* stream = this;
  return stream->SetFilePositon(stream->GetFilePosition() + count);
}

long long CXFile::Read(unsigned char* buffer, long long count) {
  if (m_pFile == nullptr || buffer == nullptr || count <= 0)
    return 0;
  return static_cast<long long>(std::fread(buffer, 1, static_cast<size_t>(count), m_pFile));
}

// Little-endian value; bytes past the end of the file stay 0.
template <typename T>
T CXFile::InterReadValue() {
  // The zero fill matters, since a short read leaves the remaining bytes as they are here.
  unsigned char bytes[sizeof(T)] = {0};
  static_cast<IBinaryStream*>(this)->Read(bytes, sizeof(T));
  unsigned long long value = 0;
  // Each byte is widened before its shift, because an int is too narrow for shifts up to 56. Bytes
  // 34 12 give 0x34 | 0x1200 = 0x1234.
  for (size_t i = 0; i < sizeof(T); ++i)
    value |= static_cast<unsigned long long>(bytes[i]) << (8 * i);
  return static_cast<T>(value);
}

// Negative values are sign-extended to 64 bits and only the low sizeof(T) bytes are kept: the
// short -2 is stored as FE FF.
template <typename T>
long long CXFile::InterWriteValue(T value) {
  unsigned char bytes[sizeof(T)];
  unsigned long long bits = static_cast<unsigned long long>(value);
  for (size_t i = 0; i < sizeof(T); ++i)
    bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
  return Write(bytes, sizeof(T));
}

unsigned char CXFile::ReadByte() { return InterReadValue<unsigned char>(); }
unsigned short CXFile::ReadUInt16() { return InterReadValue<unsigned short>(); }
short CXFile::ReadInt16() { return InterReadValue<short>(); }
int CXFile::ReadInt32() { return InterReadValue<int>(); }
unsigned int CXFile::ReadUInt32() { return InterReadValue<unsigned int>(); }
unsigned long long CXFile::ReadUInt64() { return InterReadValue<unsigned long long>(); }
long long CXFile::ReadInt64() { return InterReadValue<long long>(); }

int CXFile::ReadInt32Swap() {
  unsigned int value = static_cast<unsigned int>(static_cast<IBinaryStream*>(this)->ReadInt32());
  // Unsigned arithmetic keeps the right shift from copying a sign bit. File bytes 00 00 01 02
  // arrive as 0x02010000 and leave as 0x00000102, or 258.
  value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
  return static_cast<int>(value);
}

std::string CXFile::ReadStringBySize(int size) {
  if (size <= 0)
    return std::string();
  // The cast comes before the addition, so the largest int does not overflow.
  std::vector<unsigned char> buffer(static_cast<size_t>(size) + 1, 0);
  static_cast<IBinaryStream*>(this)->Read(buffer.data(), size);
  return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(size));
}

std::string CXFile::ReadStringByLen(int, bool) { return std::string(); }
std::string CXFile::ReadWStringByLen(int, bool) { return std::string(); }
std::string CXFile::ReadWStringBySize(int) { return std::string(); }

// On a stream opened for both directions, C requires a seek or flush between a write and a
// following read, and a seek before writing after a read that did not reach the end. The caller
// has to provide it.
long long CXFile::Write(const unsigned char* buffer, long long count) {
  if (m_pFile == nullptr || buffer == nullptr || count <= 0)
    return 0;
  return static_cast<long long>(std::fwrite(buffer, 1, static_cast<size_t>(count), m_pFile));
}

long long CXFile::WriteByte(unsigned char value) { return InterWriteValue(value); }
long long CXFile::WriteUInt16(unsigned short value) { return InterWriteValue(value); }
long long CXFile::WriteInt16(short value) { return InterWriteValue(value); }
long long CXFile::WriteUInt32(unsigned int value) { return InterWriteValue(value); }
long long CXFile::WriteInt32(int value) { return InterWriteValue(value); }
long long CXFile::WriteUInt64(unsigned long long value) { return InterWriteValue(value); }
long long CXFile::WriteInt64(long long value) { return InterWriteValue(value); }

// Stores neither length nor terminator, so ReadStringBySize needs the size from elsewhere.
long long CXFile::WriteString(const std::string& text) {
  return Write(reinterpret_cast<const unsigned char*>(text.data()), static_cast<long long>(text.size()));
}

int CXFile::SetFileSize(long long size) {
  // Buffered writes must reach the file before the cut; flushed later, they could lengthen it
  // again. The stream position stays put and may then lie past the new end.
  if (m_pFile == nullptr || size < 0 || std::fflush(m_pFile) != 0)
    return -1;
  return ftruncate(fileno(m_pFile), static_cast<off_t>(size)) == 0 ? 0 : -1;
}
