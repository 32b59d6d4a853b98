// The phone's iTunes database "/iTunes_Control/iTunes/iTunesCDB": the root record ("mhbd") owning the
// whole record tree, its file form (header plain, body deflated), fetching it from the phone, saving it
// signed, and the operations on its tracks, playlists, albums and artists. Made for one piece of work;
// the device's music, video and album operations hold the device's media-library lock around its use.
// External synchronization required.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "Kelvoro/Application/Application.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/BaseDatabaseElement.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"

class CITunesCDB : public CBaseDatabaseElement {
 public:
  static constexpr int kRequiredHeadSize = 50;
  // The checksum scheme of every database read from a phone, handed to the signer.
  static constexpr int kCheckSumScheme = 3;
  static constexpr int kDeviceIdBytes = 20;
  // Offsets in the header of the values read out of its tail.
  static constexpr int kPersistentIdAt = 72;
  static constexpr int kAudioLanguageAt = 160;
  static constexpr int kSubtitleLanguageAt = 162;

  // The identifier bytes are made from the device's identifier text.
  explicit CITunesCDB(CIOSDevice* device);

  // Fetches the phone's database and reads it; true when it was read completely. A phone that has none,
  // or an empty one, gets the bundle's blank database (then false: a later parse reads it).
  bool ParseDB();
  // Reads the root header, inflates the body and reads its data sets; false leaves no data set behind.
  bool Read(CBinaryReader& reader) override;
  // Sets the checksum scheme.
  void GetCheckSumType(CBinaryReader& reader);
  // The root header (sizes and counts recomputed) and the data sets, uncompressed.
  void Write(CBinaryWriter& writer) override;
  // Writes the database to the local file, deflated (plain for headers below 169 bytes) and handed to
  // the signer; true only when all of that happened. Nothing is written after a failed read.
  bool Save(const std::string& path);
  // The same, unsigned.
  bool WriteFile(const std::string& path);
  bool ReadCompleted() const { return m_bReadCompleted; }
  // Makes this a new, empty database with the header size (tail zero) that can be written.
  void MakeEmpty(int headSize);

  // The master playlist's persistent id; -1 when no playlist is the master.
  long long GetMainPlaylist();
  // A new playlist in the first playlist set that has a list; false when there is none.
  bool AddPlayList(const std::string& name, IOSPlaylistInfo** playlist);
  // Marks the playlist deleted in the first list that holds it; false for the master playlist and ids no
  // list holds.
  bool DeletePlayList(long long playlistPid);
  void UpdatePlaylistName(long long playlistPid, const std::string& name);
  // A track made from the local media file, added to the master playlist (and to the playlist, unless -1),
  // its album and its artist; null when the file could not be used. Throws nothing.
  void InsertTrack(const std::string& path, IphoneMediaType type, long long playlistPid, IOSTrackInfo** track);
  // The track element with the sync id (shared, left in its list); null when there is none.
  Ptr FindTrack(long long syncId);
  // Appends a track element of another database of the same device to the first track list and adds it as
  // InsertTrack adds a new one; a track id that a track here already has is replaced by a new one. False when the
  // element is no track or there is no track list.
  bool AdoptTrack(const Ptr& item, long long playlistPid);
  // Adds the track to every playlist carrying the master's id or the given one (-1: the master only).
  bool InsertTrackToPlayList(int trackId, long long playlistPid);
  // Marks the track and every playlist entry of it deleted; false when no track has the sync id.
  bool DeleteTrackBySyncID(long long syncId);
  // Every record, marked deleted ones included, appended in file order.
  void GetTrackFromTracklist(std::list<IOSTrackInfo*>& tracks);
  void GetAlbumList(std::vector<IOSAlbumItem*>& albums);
  void GetArtistList(std::vector<IOSArtistItem*>& artists);
  // Null when there is none.
  void GetAlbumItem(const std::string& album, const std::string& artist, IOSAlbumItem** item);
  void GetArtistItem(const std::string& artist, IOSArtistItem** item);
  // A new record marked added; unchanged out pointer when there is no album set, null when there is no artist set.
  void InsertAlbumToList(const std::string& album, const std::string& artist, IOSAlbumItem** item);
  void InsertArtistToList(const std::string& artist, IOSArtistItem** item);

  unsigned long long m_ullHeader24;
  short m_sAudioLanguage;
  short m_sSubtitleLanguage;
  long long m_llPersistentID;
  unsigned char m_byDeviceId[kDeviceIdBytes];
  int m_iHeader12;
  int m_iHeader16;
  unsigned char m_byHead32[16];
  short m_sHeader48;
  int m_iCheckSumType;
  std::string m_strDbPath;

 private:
  // Adds the new track to the master playlist (and the playlist, unless -1), its album and its artist.
  void InterLinkTrack(const IOSTrackInfo& track, long long playlistPid);
  // The persistent id and the audio and subtitle languages, where the stored image holds them.
  void ReadExterInfo(const std::vector<unsigned char>& image);
  // Reads the data sets of the image's body; false when one fails (none are kept then).
  bool InterReadBody(const std::vector<unsigned char>& image, int setCount);
  // Calls visit(list) for the list of every data set of the types, in file order; stops when it says so.
  template <typename List, typename Visit>
  bool InterLists(std::initializer_list<int> types, Visit visit);

  bool m_bReadCompleted;
};
