// Reading of one local file front to back as bytes, byte strings and little-endian integers.
// External synchronization required: an object belongs to one thread at a time.
#pragma once

#include "MyIOFile.h"

#include <string>

// The file part that the binary reader and writer share: the stream and its path.
// Nothing is reported: without an open file reads give 0 bytes and the position is 0.
class CBinaryFile {
 public:
  CBinaryFile() = default;
  // Keeps the path and opens the file; a second call on an open object keeps the first stream.
  void Open(const std::string& strPath, const char* pszMode);
  int Read(unsigned char* pBuffer, int nCount);
  void Write(const void* pBuffer, size_t nCount);
  void Seek(long long llOffset, unsigned long ulOrigin);
  // All bits set when no file is open.
  unsigned long long Length();
  unsigned long long Position();
  void Close();

 private:
  CMyIOFile m_file;
  std::string m_strPath;
};

class CBinaryReader {
 public:
  CBinaryReader() = default;

  // Opens the file for reading; always 1 (a file that does not open reads as empty).
  int LoadFile(const std::string& strPath);
  // Reads up to nCount bytes; returns how many arrived.
  int Read(unsigned char* pBuffer, int nCount);
  unsigned char ReadByte();
  unsigned short ReadUInt16();
  short ReadInt16();
  int ReadInt32();
  unsigned int ReadUInt32();
  unsigned long long ReadUint64();
  long long ReadInt64();
  // Consumes 2 * nCount bytes as little-endian 16-bit units; one byte per unit (its low byte),
  // up to the first zero unit.
  std::string ReadStringW(int nCount);
  // Consumes up to nCount bytes; returns them up to the first zero byte.
  std::string ReadString(int nCount);
  void Seek(long long llOffset, unsigned long ulOrigin);
  int GetFileLength(unsigned long long& ullLength);
  int GetCurPos(unsigned long long& ullPos);
  void Close();

 private:
  // Reads up to nWidth bytes and lays them over 0 from the lowest-order byte up.
  unsigned long long InterReadLittleEndian(int nWidth);

  CBinaryFile m_file;
};
