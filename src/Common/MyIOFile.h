// Thin wrapper of one standard I/O stream, through which transfers and binary readers reach local files.
// External synchronization required: one object belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdio>

class CMyIOFile {
 public:
  // Wraps the caller's stream (not closed by the wrapper); null gives an empty wrapper for Open.
  explicit CMyIOFile(FILE* stream = nullptr);
  ~CMyIOFile();
  CMyIOFile(const CMyIOFile&) = delete;
  CMyIOFile& operator=(const CMyIOFile&) = delete;

  // Opens a file the wrapper then owns; false when a stream is held already or fopen fails.
  bool Open(const char* path, const char* mode);

  virtual bool Close();
  virtual size_t Read(void* buffer, size_t size, size_t count);
  virtual size_t Write(const void* buffer, size_t size, size_t count);
  virtual bool Seek(long offset, int origin);
  virtual long Tell();
  // Length of the stream in bytes, the position kept; -1 without a stream.
  virtual long Size();
  virtual bool Flush();
  virtual bool Eof();
  virtual long Error();
  virtual bool PutC(unsigned char c);
  virtual long GetC();
  virtual char* GetS(char* buffer, int size);
  virtual long Scanf(const char* format, void* output);

 private:
  FILE* m_pFile;
  bool m_bCloses;
};
