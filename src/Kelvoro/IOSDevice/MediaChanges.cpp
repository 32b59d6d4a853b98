// The music, video and playlist changes made before a media sync, their answers, and the sync itself.
#include "Kelvoro/IOSDevice/MediaChanges.h"

#include <map>
#include <mutex>
#include <vector>

#include "AppUtility.h"
#include "TextUtility.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace media {

namespace {

constexpr int kMaxReplacements = 1000;

// The items carry the sync id as decimal text; as a number it is the key of the library's sync id
// maps.
long long InterSyncId(const CommonPathParam& item) { return zu::text::format_utility_t<char>::str_to_sint64(item.ID); }

// The phone path with "/" and the name after it; Exist 1.
void InterMarkImported(const IOSTrackInfo& track, Tavro_MediaBase& record) {
  // Track locations separate folders by colons: ":iTunes_Control:Music:F00:ABCD.mp3" becomes
  // "/iTunes_Control/Music/F00/ABCD.mp3". The next line takes the extension from this path, so it
  // has to be set first.
  record.Path = CAppUtil::Replace(track.Location, ":", "/", kMaxReplacements);
  record.ShowName = track.Title + "." + zu::filesystem::path_utility::get_file_ext(record.Path.c_str());
  record.Exist = 1;
}

}  // namespace

// Reads two forms of album id. A plain number such as "1234" names a playlist, and the file type
// picks Movie or Music. An id with "_", such as "1_Podcast", names a media kind and gives -1 in
// place of a playlist.
ImportTarget ChooseImportTarget(const std::string& albumId, MediaFileType type) {
  std::vector<std::string> pieces;
  if (zu::text::string_utility_t<char>::split_string(albumId, "_", pieces, false) < 2) {
    return {type == MediaFileType_Video ? IphoneMediaType_Movie : IphoneMediaType_Music,
            zu::text::format_utility_t<char>::str_to_sint64(albumId)};
  }
  static const std::map<std::string, IphoneMediaType> kKinds = {
      {"Movie", IphoneMediaType_Movie},           {"TVShow", IphoneMediaType_TVShow},
      {"MusicVideo", IphoneMediaType_MusicVideo}, {"iTunesU", IphoneMediaType_iTunesU},
      {"Podcast", IphoneMediaType_Podcast},       {"HomeVideo", IphoneMediaType_HomeVideo},
      {"AudioBook", IphoneMediaType_AudioBook}};
  // Only the second piece counts. An unknown kind becomes Music, even when the file type is video.
  const auto kind = kKinds.find(pieces[1]);
  return {kind != kKinds.end() ? kind->second : IphoneMediaType_Music, -1};
}

// The database creates the playlist first, and the library then gets the same object, so both know
// it. Both library and added may be null.
bool AddPlaylist(CITunesCDB& database, CMediaLibrary* library, const std::string& name, IOSPlaylistInfo** added) {
  IOSPlaylistInfo* playlist = nullptr;
  if (!database.AddPlayList(name, &playlist) || !playlist)
    return false;
  if (library)
    library->AddPlayList(playlist);
  if (added)
    *added = playlist;
  return true;
}

// Items whose sync id the library does not know are passed over, and nothing reports them to the
// caller.
void AddTracksToPlaylist(CMediaLibrary& library, const CommonPathParamList& items, long long playlistPid) {
  for (const auto& item : items) {
    const auto track = library.m_mapTrackBySyncID.find(InterSyncId(*item));
    if (track != library.m_mapTrackBySyncID.end())
      library.InsertTrack(track->second.get(), playlistPid);
  }
}

void DeleteTracks(CITunesCDB& database, CMediaLibrary& library, const CommonPathParamList& items) {
  for (const auto& item : items) {
    const long long syncId = InterSyncId(*item);
    // The playlists are keyed by pid while the items carry sync ids, so the pid is looked up
    // first; an item without one is skipped.
    const auto pid = library.m_mapSyncIDToPID.find(syncId);
    if (pid == library.m_mapSyncIDToPID.end())
      continue;
    // When this returns true, the track stays in both the database and the library.
    if (library.UnlinkFromPlaylists(pid->second))
      continue;
    // Removed from both stores, so that the library does not go on listing a track the database
    // has lost.
    database.DeleteTrackBySyncID(syncId);
    library.DeleteTrackBySyncID(syncId);
  }
}

// The pid is written in decimal, the form that ChooseImportTarget turns back into a playlist
// number. A playlist without an entry in m_mapPlaylistItems counts as empty.
boost::shared_ptr<Tavro_PhotoAlbum> PlaylistAlbum(const CMediaLibrary& library, long long playlistPid,
                                                  const std::string& name) {
  boost::shared_ptr<Tavro_PhotoAlbum> album = FixedAlbum(std::to_string(playlistPid), name);
  album->CanDelete = 1;
  const auto members = library.m_mapPlaylistItems.find(playlistPid);
  album->Count = members != library.m_mapPlaylistItems.end() ? static_cast<int>(members->second.size()) : 0;
  return album;
}

boost::shared_ptr<Tavro_MusicInfo> ImportedMusic(const IOSTrackInfo& track) {
  boost::shared_ptr<Tavro_MusicInfo> music(new Tavro_MusicInfo);
  FillMusicRecord(track, *music);
  // Comes after the fill so that its path, shown name and Exist are the ones that remain.
  InterMarkImported(track, *music);
  return music;
}

// Takes the time from the caller and uses it as both creation and modification time.
boost::shared_ptr<Tavro_VideoInfo> ImportedVideo(const IOSTrackInfo& track, const std::string& now) {
  boost::shared_ptr<Tavro_VideoInfo> video(new Tavro_VideoInfo);
  FillMediaRecord(track, *video);
  InterMarkImported(track, *video);
  video->Duration = track.Duration;
  video->CreateTime = now;
  video->ModifyTime = now;
  return video;
}

// Holds the session lock for the whole sync, so a second sync of the same device waits. The
// database, the library and cancel have to stay valid until it returns.
int RunMediaSync(CIOSDevice& device, CITunesCDB* database, CMediaLibrary* library,
                 const boost::shared_ptr<IProgressCallback>& progress, int* cancel) {
  CIOSSync& sync = device.MediaSync();
  std::lock_guard<std::mutex> session(sync.SessionLock());
  // Reset comes before the database and library are set, so that it cannot act on what this run
  // has just handed over.
  sync.Reset();
  sync.SetiTunesCDB(database, library);
  return sync.Sync(progress, cancel);
}

}  // namespace media
}  // namespace zu
