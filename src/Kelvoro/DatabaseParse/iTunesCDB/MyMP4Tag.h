// The iTunes-style metadata items of an MP4 file (under "moov", "udta", "meta", "ilst"): the cover picture
// and five texts, found by one flat walk over the atom headers; media data is passed by seeks. A reader is
// made for one file at a time. External synchronization required.
#pragma once

#include <string>

// One picture in a heap buffer one byte longer than the picture, that last byte zero.
class CMYPICINFO {
 public:
  CMYPICINFO() = default;
  ~CMYPICINFO() { ReleaseData(); }
  CMYPICINFO(const CMYPICINFO&) = delete;
  CMYPICINFO& operator=(const CMYPICINFO&) = delete;

  // Replaces the picture by a copy of the bytes; empty when the copy cannot be had.
  void SetPicBufData(const char* data, unsigned int length);
  void ReleaseData();
  const char* GetPicBufAddr() const { return m_pData; }
  unsigned int GetPicBufSize() const { return m_uLength; }
  // Writes the picture (nothing when empty) to the path, created or emptied; false when it cannot be opened.
  bool SavePicToFile(const char* path) const;

 private:
  char* m_pData = nullptr;
  unsigned int m_uLength = 0;
};

class CMyMP4Tag {
 public:
  CMyMP4Tag() = default;

  // Walks the file from the empty state; true when it opened and its first atom is "ftyp". A malformed
  // atom (a size of 0 or 1, below 8, an item below 16, a payload beyond the file) ends the walk there.
  bool AnalyzeFile(const char* path);
  bool BeSuccess() const { return m_bSuccess; }
  // The picture (null when there is none); its length through size when given.
  const char* GetPicAddr(unsigned long* size) const;
  bool SavePicToFile(const char* path) const { return m_picture.SavePicToFile(path); }

  const std::string& Title() const { return m_strTitle; }
  const std::string& Artist() const { return m_strArtist; }
  const std::string& Album() const { return m_strAlbum; }
  const std::string& Year() const { return m_strYear; }
  const std::string& Genre() const { return m_strGenre; }

 private:
  void ClearDataInfo();
  // Takes the payload of an item of the kind (1 album, 2 artist, 3 title, 4 year, 5 genre, 6 cover).
  bool HandleRealDataBuf(unsigned int kind, const unsigned char* payload, unsigned int length);
  // The payload as a text up to its first zero byte (the file's bytes, not converted).
  static std::string Utf8ToUnicode(const unsigned char* payload, unsigned int length);

  bool m_bSuccess = false;
  std::string m_strTitle;
  std::string m_strArtist;
  std::string m_strAlbum;
  std::string m_strYear;
  std::string m_strGenre;
  CMYPICINFO m_picture;
};
