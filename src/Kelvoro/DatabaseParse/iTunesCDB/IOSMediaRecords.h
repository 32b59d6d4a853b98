// The iOS media records: tracks, playlists, album and artist list entries and playlist entries, carried
// between the iTunes database, the media catalogues and the device operations. Plain data; copies made
// with operator= share nothing with their source.
#pragma once

#include <string>

#include "Kelvoro/Application/Application.h"
#include "Records/TavroBaseItem.h"

// One media file: song, video, book or ringtone. Numeric fields are 0 and texts empty after construction;
// the database's track element sets the defaults of a new track.
class IOSTrackInfo : public Tavro_BaseItem {
 public:
  std::string ArtworkFile;  // local cover picture made by the import
  std::string SourceFile;   // local media file uploaded to the phone
  std::string Title;
  std::string Comment;
  std::string Description;
  std::string Album;
  std::string Artist;
  std::string AlbumArtist;
  std::string Composer;
  std::string Genre;
  std::string Location;  // device path: colon form from the database, slash form from the catalogues

  int TrackID = 0;
  int Visible = 0;
  int FileType = 0;
  unsigned char Type1 = 0;
  unsigned char Type2 = 0;
  unsigned char Compilation = 0;
  unsigned char Rating = 0;
  unsigned int ModifyTime = 0;  // seconds from the epoch of the record's source
  int Size = 0;
  int Duration = 0;  // milliseconds
  int TrackNumber = 0;
  int TrackCount = 0;
  int Year = 0;
  int BitRate = 0;
  int SampleRate = 0;
  int Volume = 0;
  int StartTime = 0;
  int StopTime = 0;
  int SoundCheck = 0;
  int PlayCount = 0;
  int PlayCount2 = 0;
  unsigned int LastPlayTime = 0;
  int DiscNumber = 0;
  int DiscCount = 0;
  int DRMUserID = 0;
  unsigned int AddTime = 0;
  int BookmarkTime = 0;
  long long SyncID = 0;
  unsigned char Ticked = 0;
  unsigned char AppRating = 0;
  short BPM = 0;
  short ArtworkCount = 0;
  unsigned char HasArtwork = 0;
  unsigned char Flag165 = 0;
  unsigned char Flag166 = 0;
  unsigned char Flag167 = 0;
  long long ItemPID = 0;
  unsigned char LyricsFlag = 0;
  unsigned char MovieFlag = 0;
  IphoneMediaType MediaType = static_cast<IphoneMediaType>(0);
  IphoneMediaKind MediaKind = static_cast<IphoneMediaKind>(0);
  short Flag256 = 0;
  unsigned int ArtworkID = 0;
  int Width = 0;
  int Height = 0;
  long long AlbumPID = 0;
};

// One playlist; ShowName is its name.
class IOSPlaylistInfo : public Tavro_BaseItem {
 public:
  unsigned int CreateTime = 0;  // seconds since 1970
  short StringMhodCount = 0;
  short PodcastFlag = 0;
  int SortOrder = 0;
  unsigned char Hidden = 0;
  long long PlaylistPID = 0;
  int IsMaster = 0;
};

// One entry of the album list; ID is the album's persistent id in decimal, ShowName its name.
class IOSAlbumItem : public Tavro_BaseItem {
 public:
  int ItemType = 0;
  int AlbumID = 0;
  long long SecondPID = 0;
  std::string AlbumArtist;
};

// One entry of the artist list; ShowName is the artist's name.
class IOSArtistItem : public Tavro_BaseItem {
 public:
  int ArtistID = 0;
  long long ArtistPID = 0;
  int ItemType = 0;
  long long SecondPID = 0;
};

// One entry of a playlist: the track it plays.
class IOSPlaylistItem : public Tavro_BaseItem {
 public:
  int GroupFlag = 0;
  int GroupID = 0;
  int TrackID = 0;
  long long EntryTime = 0;  // an unsigned 32-bit value
  int GroupRef = 0;
};
