// The playlist records of the iTunes database: the playlist list ("mhlp"), playlists ("mhyp") with their
// data objects and entries ("mhip"), read into IOSPlaylistInfo and IOSPlaylistItem. Changes are marks in
// the records' Operator; what is marked deleted stays in memory and is left out of what is written.
// External synchronization required.
#pragma once

#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"

class CITunesPlaylistItem : public CBaseDatabaseElement {
 public:
  static constexpr int kNewHeadSize = 76;
  static constexpr int kRequiredHeadSize = 36;

  // A new entry; the caller sets its track id.
  explicit CITunesPlaylistItem(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;

  IOSPlaylistItem* Entry() const { return static_cast<IOSPlaylistItem*>(m_pItem.get()); }
  // The position of the entry's first data object when it is a position object.
  bool GetOrder(int& order) const;
};

class CITunesPlaylist : public CBaseDatabaseElement {
 public:
  static constexpr int kNewHeadSize = 140;
  static constexpr int kRequiredHeadSize = 48;
  // Header offset of the hidden flag, inside the header tail.
  static constexpr int kHiddenAt = 76;

  // A new playlist: header 140, a new persistent id, created now.
  explicit CITunesPlaylist(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;
  // Header, every data object and the entries not marked deleted.
  int GetSectionSize() override;

  // Appends a text object (the title also becomes the name).
  void AddPlaylistAttr(Tavro_MhodType type, const std::string& value);
  // Removes the first data object of the type; nothing changes when there is none.
  void DeletePlaylistAttr(Tavro_MhodType type);
  // The title object replaced by a new one at the end; always true.
  bool UpdatePlaylistName(const std::string& name);
  // Appends an entry for the track with the device's next position.
  void InsertTrackToPlayList(int trackId);
  // Marks the first entry for the track deleted; false when there is none.
  bool DeleteTrackFromPlaylist(int trackId);
  // Marks every entry for the track deleted; how many there were.
  int DeleteTrackEntries(int trackId);

  IOSPlaylistInfo* Playlist() const { return static_cast<IOSPlaylistInfo*>(m_pItem.get()); }

  unsigned char m_byHead21[3];
  int m_iHeaderWord36;
  std::vector<Ptr> m_vecPlaylistItems;

 private:
  // Modify, unless the playlist is an addition.
  void InterMarkModified();
};

class CITunesPlaylistList : public CBaseDatabaseElement {
 public:
  explicit CITunesPlaylistList(CIOSDevice* device);

  bool Read(CBinaryReader& reader) override;
  void Write(CBinaryWriter& writer) override;

  // Appends a new playlist with its title, marked added, and hands its record out.
  void AddPlaylist(const std::string& name, IOSPlaylistInfo** playlist);
  // Marks the first playlist with the persistent id deleted; false when there is none.
  bool DeletePlaylist(long long playlistPid);
};
