// Binary file stream over one stdio stream: whole blocks, little-endian integers, fixed-size strings.
// External synchronization required: one object belongs to one thread at a time.
// On a closed object reads give 0, writes write nothing and positions are -1.
#pragma once

#include <cstdio>
#include <string>

// Reading interface of the binary parsers.
class IBinaryStream {
 public:
  virtual long long GetFilePosition() = 0;
  virtual int SetFilePositon(long long position) = 0;
  virtual long long Read(unsigned char* buffer, long long count) = 0;
  virtual int Skip(long long count) = 0;
  virtual int ReadInt32() = 0;
  virtual unsigned char ReadByte() = 0;
  virtual unsigned short ReadUInt16() = 0;
  virtual short ReadInt16() = 0;
  virtual std::string ReadStringByLen(int length, bool flag) = 0;
  virtual std::string ReadWStringByLen(int length, bool flag) = 0;
  virtual std::string ReadStringBySize(int size) = 0;
  virtual std::string ReadWStringBySize(int size) = 0;

 protected:
  ~IBinaryStream() = default;
};

class CXFile : public IBinaryStream {
 public:
  enum Mode {
    Mode_Create = 0,        // "wb+"
    Mode_ReadWrite = 1,     // "rb+"
    Mode_OpenOrCreate = 2,  // "rb+" when the path exists, else "wb+"
    Mode_ReadOnly = 3,      // "rb"
  };

  CXFile();
  ~CXFile();
  CXFile(const CXFile&) = delete;
  CXFile& operator=(const CXFile&) = delete;

  // 0 when open, 100 when the file could not be opened.
  int LoadFile(const std::string& path, Mode mode);
  int Close();
  bool IsOpen() const;

  // -1 when no file is open.
  long long GetFileSize();
  long long GetFilePosition() override;
  int SetFilePositon(long long position) override;
  // origin: 0 start, 1 current, 2 end.
  int Seek(long long offset, int origin);
  int Skip(long long count) override;

  // Reads past the end leave the missing bytes 0.
  long long Read(unsigned char* buffer, long long count) override;
  unsigned char ReadByte() override;
  unsigned short ReadUInt16() override;
  short ReadInt16() override;
  int ReadInt32() override;
  unsigned int ReadUInt32();
  unsigned long long ReadUInt64();
  long long ReadInt64();
  // Big-endian 32-bit value.
  int ReadInt32Swap();
  // Exactly `size` bytes, zero-padded after a short read.
  std::string ReadStringBySize(int size) override;
  std::string ReadStringByLen(int length, bool flag) override;
  std::string ReadWStringByLen(int length, bool flag) override;
  std::string ReadWStringBySize(int size) override;

  long long Write(const unsigned char* buffer, long long count);
  long long WriteByte(unsigned char value);
  long long WriteUInt16(unsigned short value);
  long long WriteInt16(short value);
  long long WriteUInt32(unsigned int value);
  long long WriteInt32(int value);
  long long WriteUInt64(unsigned long long value);
  long long WriteInt64(long long value);
  long long WriteString(const std::string& text);
  // Cuts or extends the file; 0 on success, -1 on failure.
  int SetFileSize(long long size);

 private:
  template <typename T>
  T InterReadValue();
  template <typename T>
  long long InterWriteValue(T value);

  FILE* m_pFile;
};
