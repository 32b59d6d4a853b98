// Numbers and strings at a position in memory, in little-endian and ("Swap") big-endian byte order,
// and one whole file held as a byte buffer.
// The static operations keep no state. Each reader has a bounded form taking the bytes left from the
// pointer on: it reads nothing past them and gives 0 (or the text that fits) on truncated input.
// External synchronization required for an instance.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

// Reverse the byte order in place (the 16- and unsigned 32-bit forms are in TextUtility.h).
void endian_swap(long long& value);
void endian_swap(unsigned long long& value);

class CBufferOperator {
 public:
  CBufferOperator() = default;
  CBufferOperator(const CBufferOperator&) = delete;
  CBufferOperator& operator=(const CBufferOperator&) = delete;

  // Loads the whole file into a new buffer; null when the path is null, not a readable regular file
  // or too large to hold (the held buffer then stays).
  const char* ReadFile(const char* pszPath);
  // Length of an open stream, its position moved back to the start; 0 for a null stream.
  long GetFileSize(FILE* pFile);
  // Takes over a buffer made with new[]; a null buffer changes nothing.
  void SetFileBuffer(char* pBuffer, unsigned long ulSize);
  // Size in bytes of the held buffer.
  unsigned long long GetFileBufferSize() const { return m_ullSize; }

  static unsigned short ReadU8(const char* p);
  static unsigned short ReadU16(const char* p);
  static unsigned short ReadU16Swap(const char* p);
  static unsigned int ReadU32(const char* p);
  static int Read32(const char* p);
  static unsigned int ReadU32Swap(const char* p);
  static unsigned long long ReadU64(const char* p);
  static long long Read64(const char* p);
  static unsigned long long ReadU64Swap(const char* p);
  static long long Read64Swap(const char* p);
  static float ReadFloat32(const char* p);
  static float ReadFloat32Swap(const char* p);
  // The four bytes in reverse order, up to the first zero byte.
  static std::string ReadDwordStringSwap(const char* p);
  // nLength bytes up to the first zero byte.
  static std::string ReadString(const char* p, int nLength);
  static std::string ReadWString(const char* p, int nLength);
  // nLength / 2 big-endian 16-bit units, one byte (the low one) per unit, up to the first zero byte.
  static std::string ReadWStringSwap(const char* p, int nLength);

  // Bounded forms: ullLeft is the number of readable bytes from p on.
  static unsigned short ReadU8(const char* p, unsigned long long ullLeft);
  static unsigned short ReadU16(const char* p, unsigned long long ullLeft);
  static unsigned short ReadU16Swap(const char* p, unsigned long long ullLeft);
  static unsigned int ReadU32(const char* p, unsigned long long ullLeft);
  static int Read32(const char* p, unsigned long long ullLeft);
  static unsigned int ReadU32Swap(const char* p, unsigned long long ullLeft);
  static unsigned long long ReadU64(const char* p, unsigned long long ullLeft);
  static long long Read64(const char* p, unsigned long long ullLeft);
  static unsigned long long ReadU64Swap(const char* p, unsigned long long ullLeft);
  static long long Read64Swap(const char* p, unsigned long long ullLeft);
  static float ReadFloat32(const char* p, unsigned long long ullLeft);
  static float ReadFloat32Swap(const char* p, unsigned long long ullLeft);
  static std::string ReadDwordStringSwap(const char* p, unsigned long long ullLeft);
  static std::string ReadString(const char* p, int nLength, unsigned long long ullLeft);
  static std::string ReadWString(const char* p, int nLength, unsigned long long ullLeft);
  static std::string ReadWStringSwap(const char* p, int nLength, unsigned long long ullLeft);

  static void WriteU8(char* p, unsigned short value);
  static void WriteU16(char* p, unsigned short value);
  static void WriteU16Swap(char* p, unsigned short value);
  static void Write32(char* p, int value);
  static void WriteU32(char* p, unsigned int value);
  static void WriteU32Swap(char* p, unsigned int value);
  static void WriteU64(char* p, unsigned long long value);
  static void Write64(char* p, long long value);
  static void WriteU64Swap(char* p, unsigned long long value);
  static void Write64Swap(char* p, long long value);
  static void WriteFloat32(char* p, float value);
  static void WriteFloat32Swap(char* p, float value);
  // The text's bytes without a terminating zero.
  static void WriteString(char* p, const std::string& strText);
  static void WriteWString(char* p, const std::string& strText);
  // Four bytes: the text's first four bytes in reverse order, missing ones as zero.
  static void WriteStringDwordSwap(char* p, const std::string& strText);
  // Each byte of the text as one big-endian 16-bit unit.
  static void WriteWStringSwap(char* p, const std::string& strText);
  // Copies nLength bytes; returns p + nLength, or null (copying nothing) for a null pointer.
  static char* WriteBytes(char* p, const char* pSource, int nLength);
  // Copies the bytes from index nStart up to nLength to the same indices; null when nothing can be copied.
  static char* WriteBytes(char* p, const char* pSource, int nLength, int nStart);

 private:
  std::unique_ptr<char[]> m_pBuffer;
  unsigned long long m_ullSize = 0;
};
