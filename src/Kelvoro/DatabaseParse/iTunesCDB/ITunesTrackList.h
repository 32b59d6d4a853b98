// The track records of the iTunes database: the track list ("mhlt") and one track ("mhit") per media
// file, read into and written from IOSTrackInfo. External synchronization required.
#pragma once

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"

class CITunesTrackItem : public CBaseDatabaseElement {
 public:
  static constexpr int kNewHeadSize = 584;
  static constexpr int kRequiredHeadSize = 258;
  // The artwork id's offset; it is read and written only when the header holds all four of its bytes.
  static constexpr int kArtworkIdAt = 352;
  static constexpr int kArtworkIdHeadSize = kArtworkIdAt + 4;

  // A new track: header 584, new ids, the current time, Visible, Type2 and Flag256 1.
  explicit CITunesTrackItem(CIOSDevice* device);
  // The cover picture an import made for the track goes with it (after its sync, or when it is dropped).
  ~CITunesTrackItem() override;

  // Reads the header into the record and the data objects; raises the artwork counter.
  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;

  IOSTrackInfo* Track() const { return static_cast<IOSTrackInfo*>(m_pItem.get()); }

  unsigned char m_byHead126[38];
  unsigned char m_byHead178[30];
  unsigned char m_byHead212[44];
};

class CITunesTrackList : public CBaseDatabaseElement {
 public:
  explicit CITunesTrackList(CIOSDevice* device);

  // Reads the tracks the list announces; raises the track counter.
  bool Read(CBinaryReader& reader) override;
  // The tracks not marked deleted, with their count.
  void Write(CBinaryWriter& writer) override;

  // Marks the first track with the id deleted; false when there is none.
  bool DeleteTrack(int trackId);
  // Marks the first track with the sync id deleted; its track id, or -1.
  int DeleteTrackBySyncID(long long syncId);
  // A new track made from the local media file of the type, marked added and appended; false, with nothing
  // appended and the out pointer untouched, when the file cannot be copied. Throws nothing.
  bool InsertTrackToTrackList(const std::string& path, IphoneMediaType type, IOSTrackInfo** track);

 private:
  // True when a track of the list or a file on the phone has the (colon-form) location.
  bool InterLocationTaken(const std::string& location) const;
};
