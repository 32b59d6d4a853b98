// Numbers and strings at a position in memory, and one whole file held as a byte buffer.
#include "BufferOperator.h"

#include "TextUtility.h"

#include <sys/stat.h>
#include <cstring>
#include <new>

namespace {

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};

// Runs from the highest byte down, so the byte at p[0] ends up lowest whatever the byte order of
// the machine. Bytes 34 12 with width 2 give 0x12 first and then 0x1234. The cast to unsigned char
// matters: a plain char of 0x80 or more may be negative, and its sign bits would overwrite the
// bytes already gathered. The width may be at most 8.
unsigned long long LoadLittleEndian(const char* p, int width) {
  unsigned long long value = 0;
  for (int i = width - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(p[i]);
  return value;
}

// Stores only the low width bytes and drops the rest: 0x1234 with width 2 becomes 34 12, with
// width 1 just 34. Nothing is checked here, so callers test the pointer first.
void StoreLittleEndian(char* p, unsigned long long value, int width) {
  for (int i = 0; i < width; ++i)
    p[i] = static_cast<char>(value >> (8 * i));
}

// Copying the bits with memcpy avoids the undefined behaviour of reading an integer through a
// float pointer. It relies on float and unsigned int both being four bytes.
float FloatOfBits(unsigned int bits) {
  float value;
  memcpy(&value, &bits, sizeof value);
  return value;
}

unsigned int BitsOfFloat(float value) {
  unsigned int bits;
  memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The search stops at length, so the source needs no terminating zero; without one, all length
// bytes become the text.
std::string UpToZero(const char* p, size_t length) {
  const void* zero = memchr(p, 0, length);
  return std::string(p, zero ? static_cast<const char*>(zero) - p : length);
}

// Length that stays inside the bytes left.
int Clamp(int length, unsigned long long left) {
  // A length of 10 with 4 bytes left gives 4. A negative length counts as 0 in the comparison and
  // is returned unchanged, which the string readers turn into an empty text. The cast to int loses
  // nothing, because left is then smaller than a positive int.
  return static_cast<unsigned long long>(length > 0 ? length : 0) > left ? static_cast<int>(left) : length;
}

}  // namespace

// Takes bytes from the low end and pushes them in from the right, so the first one taken ends up
// highest: 0x0102030405060708 becomes 0x0807060504030201.
void endian_swap(unsigned long long& value) {
  unsigned long long out = 0;
  for (int i = 0; i < 8; ++i)
    out = (out << 8) | ((value >> (8 * i)) & 0xFF);
  value = out;
}

// The work is done on the unsigned overload, so no sign bit is dragged along by the shifts.
void endian_swap(long long& value) {
  unsigned long long bits = static_cast<unsigned long long>(value);
  endian_swap(bits);
  value = static_cast<long long>(bits);
}

const char* CBufferOperator::ReadFile(const char* pszPath) {
  if (!pszPath)
    return nullptr;
  std::unique_ptr<FILE, FileCloser> file(fopen(pszPath, "rb"));
  struct stat st {};
  // A folder can be opened for reading on some platforms, so the type is checked on the open
  // stream, before any size is asked for.
  if (!file || fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
    return nullptr;
  const long size = GetFileSize(file.get());
  // ftell reports failure as -1, which becomes length 0 here. An empty file thus still yields a
  // non-null pointer, to a buffer of no bytes that must not be read.
  const unsigned long long length = size > 0 ? static_cast<unsigned long long>(size) : 0;
  // The trailing parentheses zero the buffer, so bytes that a short read does not fill are 0. The
  // nothrow form turns a failed allocation into the null result instead of an exception.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[length]());
  if (!buffer)
    return nullptr;
  fread(buffer.get(), 1, length, file.get());
  // The members change only after every check has passed. The move frees the buffer held before,
  // so pointers from an earlier ReadFile are invalid from here on.
  m_pBuffer = std::move(buffer);
  m_ullSize = length;
  return m_pBuffer.get();
}

long CBufferOperator::GetFileSize(FILE* pFile) {
  if (!pFile)
    return 0;
  fseek(pFile, 0, SEEK_END);
  const long size = ftell(pFile);
  // ReadFile depends on this step back: without it, its fread would start at the end and get
  // nothing.
  fseek(pFile, 0, SEEK_SET);
  return size;
}

void CBufferOperator::SetFileBuffer(char* pBuffer, unsigned long ulSize) {
  if (!pBuffer)
    return;
  // The old buffer is freed with delete[], and the new one will be too, so the caller must not
  // free it or keep using pointers into the old one.
  m_pBuffer.reset(pBuffer);
  m_ullSize = ulSize;
}

unsigned short CBufferOperator::ReadU8(const char* p) { return p ? static_cast<unsigned char>(*p) : 0; }

unsigned short CBufferOperator::ReadU16(const char* p) {
  return p ? static_cast<unsigned short>(LoadLittleEndian(p, 2)) : 0;
}

// Reads little-endian and then reverses: bytes 12 34 are read as 0x3412 and returned as 0x1234. A
// null pointer gives 0, which the swap leaves at 0.
unsigned short CBufferOperator::ReadU16Swap(const char* p) {
  unsigned short value = ReadU16(p);
  endian_swap(value);
  return value;
}

unsigned int CBufferOperator::ReadU32(const char* p) {
  return p ? static_cast<unsigned int>(LoadLittleEndian(p, 4)) : 0;
}

// Same bits, read as signed: four bytes FF give -1.
int CBufferOperator::Read32(const char* p) { return static_cast<int>(ReadU32(p)); }

unsigned int CBufferOperator::ReadU32Swap(const char* p) {
  unsigned int value = ReadU32(p);
  endian_swap(value);
  return value;
}

unsigned long long CBufferOperator::ReadU64(const char* p) { return p ? LoadLittleEndian(p, 8) : 0; }

long long CBufferOperator::Read64(const char* p) { return static_cast<long long>(ReadU64(p)); }

unsigned long long CBufferOperator::ReadU64Swap(const char* p) {
  unsigned long long value = ReadU64(p);
  endian_swap(value);
  return value;
}

long long CBufferOperator::Read64Swap(const char* p) {
  long long value = Read64(p);
  endian_swap(value);
  return value;
}

float CBufferOperator::ReadFloat32(const char* p) { return FloatOfBits(ReadU32(p)); }

// The swap happens on the integer, before the bits become a float, so a reversed pattern is never
// handled as a floating-point value.
float CBufferOperator::ReadFloat32Swap(const char* p) { return FloatOfBits(ReadU32Swap(p)); }

std::string CBufferOperator::ReadDwordStringSwap(const char* p) {
  if (!p)
    return std::string();
  // Memory holding "DCBA" gives "ABCD". A zero in p[0] comes last after the reversal and shortens
  // the text to three characters.
  const char reversed[4] = {p[3], p[2], p[1], p[0]};
  return UpToZero(reversed, 4);
}

std::string CBufferOperator::ReadString(const char* p, int nLength) {
  return p && nLength > 0 ? UpToZero(p, static_cast<size_t>(nLength)) : std::string();
}

std::string CBufferOperator::ReadWString(const char* p, int nLength) { return ReadString(p, nLength); }

std::string CBufferOperator::ReadWStringSwap(const char* p, int nLength) {
  std::string text;
  // Testing i + 1 keeps both bytes of a unit inside nLength, so an odd last byte is ignored: a
  // length of 5 gives at most two units. Bytes 00 41 00 42 give "AB". The high byte of a unit is
  // not looked at, and a null pointer ends the loop at once.
  for (int i = 0; p && i + 1 < nLength && p[i + 1] != '\0'; i += 2)
    text.push_back(p[i + 1]);
  return text;
}

// In the bounded number readers the size test comes before any access, and the unbounded form then
// handles null. A value is read whole or not at all: three bytes left for a 32-bit number give 0,
// which the caller cannot tell from a stored 0.
unsigned short CBufferOperator::ReadU8(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 1 ? ReadU8(p) : 0;
}

unsigned short CBufferOperator::ReadU16(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 2 ? ReadU16(p) : 0;
}

unsigned short CBufferOperator::ReadU16Swap(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 2 ? ReadU16Swap(p) : 0;
}

unsigned int CBufferOperator::ReadU32(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 4 ? ReadU32(p) : 0;
}

int CBufferOperator::Read32(const char* p, unsigned long long ullLeft) { return ullLeft >= 4 ? Read32(p) : 0; }

unsigned int CBufferOperator::ReadU32Swap(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 4 ? ReadU32Swap(p) : 0;
}

unsigned long long CBufferOperator::ReadU64(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 8 ? ReadU64(p) : 0;
}

long long CBufferOperator::Read64(const char* p, unsigned long long ullLeft) { return ullLeft >= 8 ? Read64(p) : 0; }

unsigned long long CBufferOperator::ReadU64Swap(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 8 ? ReadU64Swap(p) : 0;
}

long long CBufferOperator::Read64Swap(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 8 ? Read64Swap(p) : 0;
}

float CBufferOperator::ReadFloat32(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 4 ? ReadFloat32(p) : 0.0f;
}

float CBufferOperator::ReadFloat32Swap(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 4 ? ReadFloat32Swap(p) : 0.0f;
}

std::string CBufferOperator::ReadDwordStringSwap(const char* p, unsigned long long ullLeft) {
  return ullLeft >= 4 ? ReadDwordStringSwap(p) : std::string();
}

// Strings are shortened rather than refused: nLength 10 with 4 bytes left reads at most 4.
std::string CBufferOperator::ReadString(const char* p, int nLength, unsigned long long ullLeft) {
  return ReadString(p, Clamp(nLength, ullLeft));
}

std::string CBufferOperator::ReadWString(const char* p, int nLength, unsigned long long ullLeft) {
  return ReadWString(p, Clamp(nLength, ullLeft));
}

std::string CBufferOperator::ReadWStringSwap(const char* p, int nLength, unsigned long long ullLeft) {
  return ReadWStringSwap(p, Clamp(nLength, ullLeft));
}

void CBufferOperator::WriteU8(char* p, unsigned short value) {
  if (p)
    StoreLittleEndian(p, value, 1);
}

void CBufferOperator::WriteU16(char* p, unsigned short value) {
  if (p)
    StoreLittleEndian(p, value, 2);
}

// Reversing first and then storing low byte first puts the high byte in front: 0x1234 becomes
// 0x3412 and is stored as 12 34.
void CBufferOperator::WriteU16Swap(char* p, unsigned short value) {
  endian_swap(value);
  WriteU16(p, value);
}

void CBufferOperator::Write32(char* p, int value) { WriteU32(p, static_cast<unsigned int>(value)); }

void CBufferOperator::WriteU32(char* p, unsigned int value) {
  if (p)
    StoreLittleEndian(p, value, 4);
}

void CBufferOperator::WriteU32Swap(char* p, unsigned int value) {
  endian_swap(value);
  WriteU32(p, value);
}

void CBufferOperator::WriteU64(char* p, unsigned long long value) {
  if (p)
    StoreLittleEndian(p, value, 8);
}

void CBufferOperator::Write64(char* p, long long value) { WriteU64(p, static_cast<unsigned long long>(value)); }

void CBufferOperator::WriteU64Swap(char* p, unsigned long long value) {
  endian_swap(value);
  WriteU64(p, value);
}

void CBufferOperator::Write64Swap(char* p, long long value) {
  endian_swap(value);
  Write64(p, value);
}

void CBufferOperator::WriteFloat32(char* p, float value) { WriteU32(p, BitsOfFloat(value)); }

void CBufferOperator::WriteFloat32Swap(char* p, float value) { WriteU32Swap(p, BitsOfFloat(value)); }

// The target must have room for strText.size() bytes, and a reader must learn the length
// elsewhere, as no zero is added.
void CBufferOperator::WriteString(char* p, const std::string& strText) {
  if (p && !strText.empty())
    memcpy(p, strText.data(), strText.size());
}

void CBufferOperator::WriteWString(char* p, const std::string& strText) { WriteString(p, strText); }

void CBufferOperator::WriteStringDwordSwap(char* p, const std::string& strText) {
  if (!p)
    return;
  // "AB" is stored as 00 00 'B' 'A', which ReadDwordStringSwap turns back into "AB". Characters
  // after the fourth are dropped.
  for (size_t i = 0; i < 4; ++i)
    p[3 - i] = i < strText.size() ? strText[i] : '\0';
}

// Needs twice the text's size at p and adds no terminating unit: "AB" becomes 00 41 00 42.
void CBufferOperator::WriteWStringSwap(char* p, const std::string& strText) {
  for (size_t i = 0; p && i < strText.size(); ++i) {
    p[2 * i] = '\0';
    p[2 * i + 1] = strText[i];
  }
}

char* CBufferOperator::WriteBytes(char* p, const char* pSource, int nLength) {
  return WriteBytes(p, pSource, nLength, 0);
}

// With nLength 10 and nStart 4, the six bytes 4 to 9 are copied and p + 10 is returned. nStart
// equal to nLength is valid: it copies nothing and still returns p + nLength. Source and target
// must not overlap, because memcpy is used.
char* CBufferOperator::WriteBytes(char* p, const char* pSource, int nLength, int nStart) {
  if (!p || !pSource || nLength < 0 || nStart < 0 || nStart > nLength)
    return nullptr;
  memcpy(p + nStart, pSource + nStart, static_cast<size_t>(nLength - nStart));
  return p + nLength;
}
