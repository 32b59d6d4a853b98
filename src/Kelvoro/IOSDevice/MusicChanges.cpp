// Device object: user playlists added, renamed and deleted, tracks added to a playlist and music deleted, each
// change made in a fresh iTunes database and the media-library model and handed to the phone by one media sync,
// under the media-library lock.
#include "JsonCovert.h"
#include "TextUtility.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaChanges.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"

namespace {

// The phone's database has no playlist list to take a new playlist.
constexpr int kNoPlaylistList = 9;

long long InterPlaylistId(const std::string& albumId) {
  return zu::text::format_utility_t<char>::str_to_sint64(albumId);
}

}  // namespace

int CIOSDevice::AddMusicAlbum(std::string& name, std::string& result) {
  CIOSOperationLog log("AddMusicAlbum");
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  CITunesCDB database(this);
  database.ParseDB();  // an unread database has no playlist list
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  IOSPlaylistInfo* playlist = nullptr;
  if (!zu::media::AddPlaylist(database, library.get(), name, &playlist))
    return kNoPlaylistList;
  const int code = zu::media::RunMediaSync(*this, &database, library.get(), TavroProgress(), nullptr);
  if (code == 0) {
    CMediaLibrary none(nullptr);
    CJsonConvert::JsonConvert(
        zu::media::PlaylistAlbum(library ? *library : none, playlist->PlaylistPID, playlist->ShowName), result);
  }
  return code;
}

int CIOSDevice::DeleteMusicAlbum(std::string& albumId) {
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  const long long pid = InterPlaylistId(albumId);
  CITunesCDB database(this);
  database.ParseDB();
  database.DeletePlayList(pid);  // the main playlist and unknown ids stay
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  if (library)
    library->DeletePlayList(pid);
  return zu::media::RunMediaSync(*this, &database, library.get(), TavroProgress(), nullptr);
}

int CIOSDevice::UpdateMusicAlbum(std::string& albumId, std::string& name) {
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  const long long pid = InterPlaylistId(albumId);
  CITunesCDB database(this);
  database.ParseDB();
  database.UpdatePlaylistName(pid, name);
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  if (library)
    library->UpdatePlaylistName(pid, name);
  return zu::media::RunMediaSync(*this, &database, library.get(), TavroProgress(), nullptr);
}

int CIOSDevice::AddMusicToPlayList(std::string& items, std::string& albumId) {
  CommonPathParamList tracks;
  if (!CJsonConvert::JsonConvert(items, tracks))
    return ios_result::kBadJson;
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  CITunesCDB database(this);
  database.ParseDB();
  if (library)
    zu::media::AddTracksToPlaylist(*library, tracks, InterPlaylistId(albumId));
  return zu::media::RunMediaSync(*this, &database, library.get(), TavroProgress(), nullptr);
}

int CIOSDevice::DeleteMusic(std::string& items) {
  CommonPathParamList tracks;
  if (!CJsonConvert::JsonConvert(items, tracks))
    return ios_result::kBadJson;
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  CITunesCDB database(this);
  database.ParseDB();
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  if (library)
    zu::media::DeleteTracks(database, *library, tracks);
  return zu::media::RunMediaSync(*this, &database, library.get(), TavroProgress(), nullptr);
}
