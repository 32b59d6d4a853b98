// The data objects ("mhod") of the iTunes database: the common header, texts, playlist positions and
// raw values, and the choice among them when reading. External synchronization required.
#pragma once

#include <string>

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"

enum Tavro_MhodType : int {
  Tavro_MhodType_Title = 1,
  Tavro_MhodType_Location = 2,
  Tavro_MhodType_Album = 3,
  Tavro_MhodType_Artist = 4,
  Tavro_MhodType_Genre = 5,
  Tavro_MhodType_FileType = 6,
  Tavro_MhodType_Comment = 8,
  Tavro_MhodType_Composer = 12,
  Tavro_MhodType_Description = 14,
  Tavro_MhodType_AlbumArtist = 22,
  Tavro_MhodType_PlaylistOrder = 100,
  Tavro_MhodType_AlbumName = 200,
  Tavro_MhodType_AlbumListArtist = 201,
  Tavro_MhodType_ArtistName = 300,
};

// The header every data object starts with: tag, header size, total size, type and two carried words.
class CMHODBaseDatabase : public CBaseDatabaseElement {
 public:
  explicit CMHODBaseDatabase(CIOSDevice* device);

  // The common header with its tail; false when it is malformed or its total runs past the read end.
  bool Read(CBinaryReader& reader) override;
  // The common header, with GetSectionSize() as the total size.
  void Write(CBinaryWriter& writer) override;

  int m_iMhodType;
  int m_iHeaderWord16;
  int m_iHeaderWord20;
  int m_iTotalSize;
};

// A text. The UTF-16LE bytes read are kept until the text is set, so an unchanged object writes back
// exactly what it read (an odd length or an unpaired surrogate included); its UTF-8 form is made from them
// when asked for.
class CMHODString : public CMHODBaseDatabase {
 public:
  explicit CMHODString(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;
  int GetSectionSize() override;

  // The text in UTF-8 (what did not convert is U+FFFD), made from the stored bytes.
  std::string GetText() const;
  // The text up to its first NUL character, as the records take it.
  std::string GetCutText() const;
  // The text up to its first NUL character; malformed UTF-8 becomes U+FFFD.
  void SetText(const std::string& text);
  // The stored text bytes.
  const std::string& GetUnits() const { return m_strUnits; }

  int m_iStringType;
  int m_iStringWord32;
  int m_iStringWord36;
  int m_iTailSize;
  boost::shared_array<unsigned char> m_pTail;

 private:
  std::string m_strUnits;  // UTF-16LE
};

// The position of a playlist entry, then a raw tail (16 zero bytes for a new object).
class CMHODOrder : public CMHODBaseDatabase {
 public:
  explicit CMHODOrder(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;
  int GetSectionSize() override;

  int m_iOrder;
  int m_iTailSize;
  boost::shared_array<unsigned char> m_pTail;
};

// Any other data object: its value kept as raw bytes.
class CMHOD_Default : public CMHODBaseDatabase {
 public:
  explicit CMHOD_Default(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;
  int GetSectionSize() override { return m_iTotalSize; }

  boost::shared_array<unsigned char> m_pData;
};

class CMHODHelp {
 public:
  CMHODHelp() = delete;

  // A new, unread element of the class for the data object at the reader's position (the reader is
  // left there), bounded by readEnd (the enclosing record's end); null when its header is malformed.
  static CBaseDatabaseElement::Ptr ParseItunesCDBMHOD(CIOSDevice* device, CBinaryReader& reader,
                                                      unsigned long long readEnd);
  // A new text object of the type holding the text up to its first NUL character.
  static boost::shared_ptr<CMHODString> CreateMHODString(CIOSDevice* device, Tavro_MhodType type,
                                                         const std::string& text);
  // True for the types read as text objects.
  static bool IsStringType(int type);
};
