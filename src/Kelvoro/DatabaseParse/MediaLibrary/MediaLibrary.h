// The in-memory model of a phone's media library ("MediaLibrary.sqlitedb"): music and video items, the user's
// playlists and their members, each item's artwork path, and the pending changes the host made since the last
// media sync. External synchronization required: the device's model is used under its media-library lock.
#pragma once

#include <list>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/Application/Application.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"
#include "Sqlite3/SqliteOperator.h"

class CIOSDevice;
class CIOSFileSystem;

class CMediaLibrary {
 public:
  // The model of the device's library (not owned; null: no phone, every read fails); empty until Parse.
  explicit CMediaLibrary(CIOSDevice* device);
  ~CMediaLibrary();
  CMediaLibrary(const CMediaLibrary&) = delete;
  CMediaLibrary& operator=(const CMediaLibrary&) = delete;

  // Copies the database with its "-shm" and "-wal" files from the phone into a private temporary folder (removed
  // again at the end) and adds what it holds to the maps. False when the main file could not be copied (the
  // model is not touched) or could not be read (busy past the wait, an I/O error, damage: the model is emptied);
  // a copy that does not open or answer as expected adds nothing.
  bool Parse();
  // The steps of Parse while the local copy is open, in this order; false when their rows end in an error.
  bool LoadItems();
  bool LoadPlayList();
  bool LoadShortCut();
  // True for a location in the phone's cloud caches ("CloudAssets", "LoFiCloudAssets", any case): such files are
  // never asked for and count as absent.
  static bool IsCloudAsset(const std::string& location);

  // Copies the artwork of the track with the sync id (0 names no track) to the local path, byte for byte.
  bool GetShortCut(long long syncId, int unused, const std::string& localPath);
  // The folder and file parts of the artwork cache name of a cache id (iOS 6 and 7).
  static void smethod_3(int cacheId, std::string& folder, std::string& file);

  // Pending changes. A change to a playlist or track as read (mark 0) marks it modified (2); an added (1) or
  // deleted (3) record keeps its mark, so it is still created or still removed at the next sync.
  bool AddPlayList(IOSPlaylistInfo* playlist);
  bool DeletePlayList(long long playlistPid);
  void UpdatePlaylistName(long long playlistPid, const std::string& name);
  bool InsertTrack(IOSTrackInfo* track, long long playlistPid);
  bool DeleteTrackBySyncID(long long syncId);
  // Removes the first entry of the item from the member list of each user playlist that holds it, marking those
  // playlists modified; false (nothing changed) when none holds it.
  bool UnlinkFromPlaylists(long long itemPid);
  // Empties the model, waits s_nResetPauseMs and parses again (an unreadable phone leaves it empty).
  void Reset();
  static int s_nResetPauseMs;  // 2000; tests set it lower

  typedef boost::shared_ptr<IOSTrackInfo> TrackPtr;
  std::map<long long, TrackPtr> m_mapTrackByPID;
  std::map<long long, TrackPtr> m_mapTrackBySyncID;  // also the copies InsertTrack stores
  std::map<long long, boost::shared_ptr<IOSPlaylistInfo>> m_mapPlaylist;
  std::map<long long, std::list<long long>> m_mapPlaylistItems;         // item pids in playlist order
  std::map<IphoneMediaType, std::list<long long>> m_mapMediaTypeItems;  // item pids in title order as read
  std::map<long long, long long> m_mapSyncIDToPID;                      // items with a sync id
  std::map<long long, long long> m_mapPIDToSyncID;                      // every item read: the set of known items
  CSqliteDb m_db;                                                       // the local copy; open only inside Parse
  CIOSDevice* m_pDevice;
  std::map<long long, std::string> m_mapArtworkPath;  // phone path of each item's artwork

 private:
  int InterVersion() const;
  // The device's media file system (failing without a device or connection).
  CIOSFileSystem InterFileSystem() const;
  // Copies a phone file to the local path: CIOSFileSystem's result code.
  int InterCopyFromPhone(const std::string& phonePath, const std::string& localPath) const;
  bool InterLoadArtworkCache();
  // Empties the model read from the phone.
  void InterClear();
};
