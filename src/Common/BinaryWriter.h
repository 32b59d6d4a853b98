// Writing of one local file as bytes, byte strings and little-endian integers (one big-endian form).
// External synchronization required: an object belongs to one thread at a time.
#pragma once

#include "BinaryReader.h"

#include <string>

class CBinaryWriter {
 public:
  CBinaryWriter() = default;

  // As the reader's Read, on the writer's file (a file opened for writing yields 0 bytes).
  int Read(unsigned char* pBuffer, int nCount);
  // Creates or empties the file for writing; always 1 (a file that does not open takes no bytes).
  int LoadFile(const std::string& strPath);
  void Write(unsigned char* pBuffer, int nCount);
  void WriteByte(unsigned char value);
  void WriteUInt16(unsigned short value);
  void WriteInt16(short value);
  void WriteUInt32(unsigned int value);
  void WriteInt32(int value);
  void WriteUint64(unsigned long long value);
  void WriteInt64(long long value);
  // The text's bytes, without a length and without a terminating zero.
  void WriteString(const std::string& strText);
  void Seek(long long llOffset, unsigned long ulOrigin);
  int GetCurPos(unsigned long long& ullPos);
  int GetFileLength(unsigned long long& ullLength);
  void Close();
  // Writes one byte 0xFF at offset ullLength, so the file holds at least ullLength + 1 bytes.
  void SetFileLength(unsigned long long ullLength);
  // Four bytes, most significant first.
  void WriteInt32Swap(int value);

 private:
  // Writes the nWidth low-order bytes of the value, lowest first.
  void InterWriteLittleEndian(unsigned long long value, int nWidth);

  CBinaryFile m_file;
};
