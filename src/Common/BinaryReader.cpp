// Reading of one local file front to back as bytes, byte strings and little-endian integers.
#include "BinaryReader.h"

#include <vector>

// Two layers read a file: CBinaryFile checks arguments and forwards to the stream, and
// CBinaryReader builds integers and strings on top of it. LoadFile comes first, and each read
// continues where the last one stopped, so fields are taken in file order unless Seek intervenes.
// Missing bytes count as zero in integers, so a short file looks the same as stored zeros.
void CBinaryFile::Open(const std::string& strPath, const char* pszMode) {
  m_strPath = strPath;
  m_file.Open(strPath.c_str(), pszMode);
}

int CBinaryFile::Read(unsigned char* pBuffer, int nCount) {
  if (!pBuffer || nCount <= 0)
    return 0;
  return static_cast<int>(m_file.Read(pBuffer, 1, static_cast<size_t>(nCount)));
}

void CBinaryFile::Write(const void* pBuffer, size_t nCount) {
  if (pBuffer && nCount > 0)
    m_file.Write(pBuffer, 1, nCount);
}

void CBinaryFile::Seek(long long llOffset, unsigned long ulOrigin) {
  m_file.Seek(static_cast<long>(llOffset), static_cast<int>(ulOrigin));
}

unsigned long long CBinaryFile::Length() { return static_cast<unsigned long long>(m_file.Size()); }

unsigned long long CBinaryFile::Position() {
  const long pos = m_file.Tell();
  // A negative position would become a huge unsigned number, so it is reported as 0.
  return pos > 0 ? static_cast<unsigned long long>(pos) : 0;
}

void CBinaryFile::Close() { m_file.Close(); }

int CBinaryReader::LoadFile(const std::string& strPath) {
  m_file.Open(strPath, "rb");
  return 1;
}

int CBinaryReader::Read(unsigned char* pBuffer, int nCount) { return m_file.Read(pBuffer, nCount); }

// nWidth must not exceed the 8-byte buffer. Going from the last byte received down to the first,
// 34 12 gives 0x12, then 0x1234. A four-byte read that gets only those two also gives 0x1234, and
// one that gets none gives 0.
unsigned long long CBinaryReader::InterReadLittleEndian(int nWidth) {
  unsigned char bytes[8] = {};
  const int got = m_file.Read(bytes, nWidth);
  unsigned long long value = 0;
  for (int i = got - 1; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

unsigned char CBinaryReader::ReadByte() { return static_cast<unsigned char>(InterReadLittleEndian(1)); }

unsigned short CBinaryReader::ReadUInt16() { return static_cast<unsigned short>(InterReadLittleEndian(2)); }

// The 16 bits are reinterpreted as signed: FE FF reads as 0xFFFE and becomes -2.
short CBinaryReader::ReadInt16() { return static_cast<short>(ReadUInt16()); }

int CBinaryReader::ReadInt32() { return static_cast<int>(ReadUInt32()); }

unsigned int CBinaryReader::ReadUInt32() { return static_cast<unsigned int>(InterReadLittleEndian(4)); }

unsigned long long CBinaryReader::ReadUint64() { return InterReadLittleEndian(8); }

long long CBinaryReader::ReadInt64() { return static_cast<long long>(InterReadLittleEndian(8)); }

std::string CBinaryReader::ReadStringW(int nCount) {
  if (nCount <= 0)
    return std::string();
  std::vector<unsigned char> units(static_cast<size_t>(nCount) * 2);
  // The whole field is read before looking for its end, so the next field starts in the right
  // place even when the text is shorter. With nCount 4, bytes 41 00 42 00 00 00 43 00 give "AB"
  // and use up all eight.
  const int got = m_file.Read(units.data(), static_cast<int>(units.size()));
  std::string text;
  // An odd last byte from a short read is no full unit and is dropped.
  for (int i = 0; i + 1 < got; i += 2) {
    if (units[i] == 0 && units[i + 1] == 0)
      break;
    text.push_back(static_cast<char>(units[i]));
  }
  return text;
}

std::string CBinaryReader::ReadString(int nCount) {
  if (nCount <= 0)
    return std::string();
  // The extra zero byte ends the string when the field has no terminator; without it the
  // conversion below would run past the buffer.
  std::vector<unsigned char> buffer(static_cast<size_t>(nCount) + 1, 0);
  m_file.Read(buffer.data(), nCount);
  return std::string(reinterpret_cast<const char*>(buffer.data()));
}

void CBinaryReader::Seek(long long llOffset, unsigned long ulOrigin) { m_file.Seek(llOffset, ulOrigin); }

int CBinaryReader::GetFileLength(unsigned long long& ullLength) {
  ullLength = m_file.Length();
  return 1;
}

int CBinaryReader::GetCurPos(unsigned long long& ullPos) {
  ullPos = m_file.Position();
  return 1;
}

void CBinaryReader::Close() { m_file.Close(); }
