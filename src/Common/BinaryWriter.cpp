// Writing of one local file as bytes, byte strings and little-endian integers (one big-endian form).
#include "BinaryWriter.h"

#include "TextUtility.h"

#include <cstdio>

// Writes fields one after another through a CBinaryFile that LoadFile has to open first. Integers
// are split low byte first, which matches what CBinaryReader expects, and the signed forms share
// the same path as the unsigned ones. No type or length is stored, so a reader must know the order
// and width of the fields.
int CBinaryWriter::Read(unsigned char* pBuffer, int nCount) { return m_file.Read(pBuffer, nCount); }

int CBinaryWriter::LoadFile(const std::string& strPath) {
  m_file.Open(strPath, "wb");
  return 1;
}

void CBinaryWriter::Write(unsigned char* pBuffer, int nCount) {
  // A negative count would turn into a huge size_t in the cast.
  if (nCount > 0)
    m_file.Write(pBuffer, static_cast<size_t>(nCount));
}

// nWidth must lie within the 8-byte buffer. The value 0x1234 with width 2 is written as 34 12;
// higher bytes are dropped.
void CBinaryWriter::InterWriteLittleEndian(unsigned long long value, int nWidth) {
  unsigned char bytes[8];
  for (int i = 0; i < nWidth; ++i)
    bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  m_file.Write(bytes, static_cast<size_t>(nWidth));
}

void CBinaryWriter::WriteByte(unsigned char value) { InterWriteLittleEndian(value, 1); }

void CBinaryWriter::WriteUInt16(unsigned short value) { InterWriteLittleEndian(value, 2); }

void CBinaryWriter::WriteInt16(short value) { InterWriteLittleEndian(static_cast<unsigned short>(value), 2); }

void CBinaryWriter::WriteUInt32(unsigned int value) { InterWriteLittleEndian(value, 4); }

void CBinaryWriter::WriteInt32(int value) { InterWriteLittleEndian(static_cast<unsigned int>(value), 4); }

void CBinaryWriter::WriteUint64(unsigned long long value) { InterWriteLittleEndian(value, 8); }

void CBinaryWriter::WriteInt64(long long value) { InterWriteLittleEndian(static_cast<unsigned long long>(value), 8); }

// Writes the bytes without a terminator, so ReadString needs their count from elsewhere.
void CBinaryWriter::WriteString(const std::string& strText) { m_file.Write(strText.data(), strText.size()); }

void CBinaryWriter::Seek(long long llOffset, unsigned long ulOrigin) { m_file.Seek(llOffset, ulOrigin); }

int CBinaryWriter::GetCurPos(unsigned long long& ullPos) {
  ullPos = m_file.Position();
  return 1;
}

int CBinaryWriter::GetFileLength(unsigned long long& ullLength) {
  ullLength = m_file.Length();
  return 1;
}

void CBinaryWriter::Close() { m_file.Close(); }

void CBinaryWriter::SetFileLength(unsigned long long ullLength) {
  m_file.Seek(static_cast<long long>(ullLength), SEEK_SET);
  WriteByte(0xFF);
}

void CBinaryWriter::WriteInt32Swap(int value) {
  unsigned int bits = static_cast<unsigned int>(value);
  // Swapping first makes the low-byte-first writer put the high byte first: 258 is written as 00
  // 00 01 02.
  endian_swap(bits);
  InterWriteLittleEndian(bits, 4);
}
