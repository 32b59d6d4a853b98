// Standard I/O stream wrapper.
#include "MyIOFile.h"

#include <sys/types.h>

// Gives file access over one FILE pointer, which is either lent by the caller or opened by Open.
// m_bCloses records the ownership: it starts false for a lent stream, and only an owned one is
// closed by Close or the destructor. Without a stream the operations return fixed values instead
// of calling the C library.
CMyIOFile::CMyIOFile(FILE* stream) : m_pFile(stream), m_bCloses(stream == nullptr) {}

CMyIOFile::~CMyIOFile() { Close(); }

bool CMyIOFile::Open(const char* path, const char* mode) {
  if (m_pFile != nullptr)
    return false;
  m_pFile = std::fopen(path, mode);
  if (m_pFile == nullptr)
    return false;
  m_bCloses = true;
  return true;
}

bool CMyIOFile::Close() {
  // A lent stream stays attached after Close, so a later Open still returns false.
  if (m_pFile == nullptr || !m_bCloses)
    return true;
  int rc = std::fclose(m_pFile);
  // Cleared even if fclose fails, because the stream may not be used again after that call.
  m_pFile = nullptr;
  return rc == 0;
}

size_t CMyIOFile::Read(void* buffer, size_t size, size_t count) {
  return m_pFile == nullptr ? 0 : std::fread(buffer, size, count, m_pFile);
}

size_t CMyIOFile::Write(const void* buffer, size_t size, size_t count) {
  return m_pFile == nullptr ? 0 : std::fwrite(buffer, size, count, m_pFile);
}

bool CMyIOFile::Seek(long offset, int origin) { return m_pFile != nullptr && std::fseek(m_pFile, offset, origin) == 0; }

long CMyIOFile::Tell() { return m_pFile == nullptr ? 0 : static_cast<long>(ftello(m_pFile)); }

long CMyIOFile::Size() {
  if (m_pFile == nullptr)
    return -1;
  // The position is saved first because finding the length moves the stream to its end.
  off_t pos = ftello(m_pFile);
  if (fseeko(m_pFile, 0, SEEK_END) != 0)
    return -1;
  off_t end = ftello(m_pFile);
  fseeko(m_pFile, pos, SEEK_SET);
  return static_cast<long>(end);
}

bool CMyIOFile::Flush() { return m_pFile != nullptr && std::fflush(m_pFile) == 0; }

bool CMyIOFile::Eof() { return m_pFile == nullptr || std::feof(m_pFile) != 0; }

long CMyIOFile::Error() { return m_pFile == nullptr ? -1 : std::ferror(m_pFile); }

// fputc returns the byte written, or EOF, which is negative and so never equals c.
bool CMyIOFile::PutC(unsigned char c) { return m_pFile != nullptr && std::fputc(c, m_pFile) == c; }

long CMyIOFile::GetC() { return m_pFile == nullptr ? -1 : std::getc(m_pFile); }

char* CMyIOFile::GetS(char* buffer, int size) {
  return m_pFile == nullptr ? nullptr : std::fgets(buffer, size, m_pFile);
}

// There is a single output pointer, so the format may store at most one value.
long CMyIOFile::Scanf(const char* format, void* output) {
  return m_pFile == nullptr ? -1 : std::fscanf(m_pFile, format, output);
}
