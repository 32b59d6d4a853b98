// One phone file and one phone folder search over an open AFC connection (not owned, not closed).
// External synchronization required: an object is used by one thread at a time.
#pragma once

#include <string>

#include "MobileDevice/MobileDevice.h"

// Open modes, handed to AFC unchanged; the write modes create missing parent folders.
enum Tavro_OpenMode : int {
  Tavro_OpenMode_Read = 1,
  Tavro_OpenMode_ReadWrite = 2,
  Tavro_OpenMode_Write = 3,
};

// Origins of a seek, handed to AFC unchanged.
enum Tavro_SeekMode : int {
  Tavro_SeekMode_Begin = 0,
  Tavro_SeekMode_End = 2,
};

class CIOSFile {
 public:
  explicit CIOSFile(afc_connection* afc) : m_pAfc(afc) {}
  ~CIOSFile() { CloseFile(); }
  CIOSFile(const CIOSFile&) = delete;
  CIOSFile& operator=(const CIOSFile&) = delete;

  // 0 opened; 100 the file did not open. A write mode that fails makes the missing parent folders and
  // tries once more with the path cleaned to well-formed UTF-8; the object keeps the path it opened.
  int CreateFile(const std::string& dir, const std::string& name, Tavro_OpenMode mode);
  // Bytes read (0 at the end of the file), or -1 on an AFC error.
  int ReadFile(unsigned char* buffer, int count);
  // count, or -1 on an AFC error.
  int WriteFile(const unsigned char* bytes, int count);
  // 0, or 100000 when AFC refuses.
  int Seek(long long offset, Tavro_SeekMode mode);
  // The current position, or -1.
  long long GetFilePosition();
  // Size in bytes with the position unchanged, or -1.
  long long GetFileSize();
  void CloseFile();
  // The phone path of the last open (the cleaned one after a retry).
  const std::string& GetFilePath() const { return m_strPath; }

 private:
  afc_connection* m_pAfc;
  std::string m_strPath;
  AFCFileRef m_ref = 0;
};

class CIOSFileFinder {
 public:
  explicit CIOSFileFinder(afc_connection* afc, double timeOffset = 0.0) : m_pAfc(afc), m_dTimeOffset(timeOffset) {}
  ~CIOSFileFinder() { InterClose(); }
  CIOSFileFinder(const CIOSFileFinder&) = delete;
  CIOSFileFinder& operator=(const CIOSFileFinder&) = delete;

  // True when the folder opened and a first entry was read. Names that are no single path component are
  // skipped.
  bool FindFirstFile(const std::string& dir);
  bool FindNextFile();
  // "." or "..".
  bool IsDot() const;
  // True for a folder; reads the entry's size and time (both reset first).
  bool IsDir();
  std::string GetFilePath() const;
  long long GetFileSize() const { return m_llSize; }
  const std::string& GetModifyTime() const { return m_strModifyTime; }

 private:
  void InterClose();

  afc_connection* m_pAfc;
  double m_dTimeOffset;
  std::string m_strDir;  // with a trailing "/"
  afc_directory* m_pDir = nullptr;
  std::string m_strName;
  std::string m_strModifyTime;
  long long m_llSize = 0;
};
