// The album and artist lists of the iTunes database ("mhla" with "mhia", "mhli" with "mhii"), read into
// IOSAlbumItem and IOSArtistItem, with exact-name lookups and insertions. External synchronization required.
#pragma once

#include <string>

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"

// The record shape albums and artists share: an id (which raises the device's album/artist counter), a
// persistent id, two carried values, a tail and the name objects.
class CITunesListItem : public CBaseDatabaseElement {
 public:
  static constexpr int kRequiredHeadSize = 40;

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;

 protected:
  struct Header {
    int id;
    long long pid;
    int itemType;
    long long secondPid;
  };
  CITunesListItem(CIOSDevice* device, const char* tag, int newHeadSize);
  virtual void InterSetHeader(const Header& header) = 0;
  virtual Header InterGetHeader() const = 0;
  // Takes the text of a name object; other types are only carried.
  virtual void InterSetText(int type, const std::string& text) = 0;
};

class CITunesAlbumItem : public CITunesListItem {
 public:
  static constexpr int kNewHeadSize = 88;

  // A new album: header 88, a new persistent id, ItemType 2; the list gives its id.
  explicit CITunesAlbumItem(CIOSDevice* device);

  IOSAlbumItem* Album() const { return static_cast<IOSAlbumItem*>(m_pItem.get()); }

 private:
  void InterSetHeader(const Header& header) override;
  Header InterGetHeader() const override;
  void InterSetText(int type, const std::string& text) override;
};

class CITunesArtistItem : public CITunesListItem {
 public:
  static constexpr int kNewHeadSize = 80;

  // A new artist: header 80, a new persistent id, ItemType 2; the list gives its id.
  explicit CITunesArtistItem(CIOSDevice* device);

  IOSArtistItem* Artist() const { return static_cast<IOSArtistItem*>(m_pItem.get()); }

 private:
  void InterSetHeader(const Header& header) override;
  Header InterGetHeader() const override;
  void InterSetText(int type, const std::string& text) override;
};

// The list part both lists share: tag, header, count and the records in file order.
template <typename Item>
class CITunesItemList : public CBaseDatabaseElement {
 public:
  CITunesItemList(CIOSDevice* device, const char* tag);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;

 protected:
  // A new record appended, its id the device's next album/artist id, marked added.
  boost::shared_ptr<Item> InterAppend();
};

class CITunesAlbumList : public CITunesItemList<CITunesAlbumItem> {
 public:
  explicit CITunesAlbumList(CIOSDevice* device) : CITunesItemList(device, "mhla") {}

  // Appends a new album with the non-empty names and hands its record out.
  void InsertAlbumToList(const std::string& album, const std::string& artist, IOSAlbumItem** item);
  // The first album with exactly these names (bytes, case kept); false leaves the out pointer untouched.
  bool GetAlbumItem(const std::string& album, const std::string& artist, IOSAlbumItem** item);
};

class CITunesArtistList : public CITunesItemList<CITunesArtistItem> {
 public:
  explicit CITunesArtistList(CIOSDevice* device) : CITunesItemList(device, "mhli") {}

  // Appends a new artist with the name (when not empty) and hands its record out; true.
  bool InsertArtistToList(const std::string& artist, IOSArtistItem** item);
  // The first artist with exactly this name; false leaves the out pointer untouched.
  bool GetArtistItem(const std::string& artist, IOSArtistItem** item);
};
