// Device object: the music albums, the tracks of an album a page at a time and a track's artwork, read from the
// device's media-library model under the media-library lock.
#include <map>
#include <vector>

#include "JsonCovert.h"
#include "TextUtility.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/Ringtone/IOSRingtone.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaChanges.h"
#include "Kelvoro/IOSDevice/MediaPage.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

namespace {

// Lists the phone's music albums, pages through one album's tracks and fetches a track's artwork.
// GetMusicAlbum asks for a new media library and returns album ids that GetMusic takes back and
// resolves through InterAlbumItems; GetMusic and GetMusicShortcut work on the library
// GetMediaLibrary returns. The three methods hold m_mutexMediaLibrary while they use the library,
// because the id lists and tracks they walk belong to it.
const char kUnknownArtist[] = "Unknow";

// The id list an album id walks: a media kind's list for ids of two pieces ("ID_AudioBook" audio books, any other
// music), else the member list of the playlist the id's leading number names.
const std::list<long long>* InterAlbumItems(const CMediaLibrary& library, const std::string& albumId) {
  std::vector<std::string> pieces;
  // "ID_Audio" splits into "ID" and "Audio" and gives the music list, while "57" stays one piece
  // and is looked up as playlist 57. The returned pointer leads into the library's own map, so it
  // holds only as long as the library does.
  if (zu::text::string_utility_t<char>::split_string(albumId, "_", pieces, false) == 2) {
    const IphoneMediaType kind = pieces[1] == "AudioBook" ? IphoneMediaType_AudioBook : IphoneMediaType_Music;
    const auto items = library.m_mapMediaTypeItems.find(kind);
    return items != library.m_mapMediaTypeItems.end() ? &items->second : nullptr;
  }
  const auto members = library.m_mapPlaylistItems.find(zu::text::format_utility_t<char>::str_to_sint64(albumId));
  return members != library.m_mapPlaylistItems.end() ? &members->second : nullptr;
}

boost::shared_ptr<Tavro_MusicInfo> InterMusic(const IOSTrackInfo& track, CIOSFileSystem& files) {
  boost::shared_ptr<Tavro_MusicInfo> music(new Tavro_MusicInfo);
  zu::media::FillMusicRecord(track, *music);
  if (music->Artist == kUnknownArtist)
    music->Artist.clear();
  // The cloud check comes first, so the phone is not asked about the file of a track that lives in
  // the cloud.
  music->Exist = !CMediaLibrary::IsCloudAsset(track.Location) && files.FileExist(track.Location) ? 1 : 0;
  return music;
}

}  // namespace

int CIOSDevice::GetMusicAlbum(std::string& json) {
  Tavro_PhotoAlbumList albums;
  boost::shared_ptr<Tavro_PhotoAlbum> audio = zu::media::FixedAlbum("ID_Audio", "$Audio$");
  boost::shared_ptr<Tavro_PhotoAlbum> books = zu::media::FixedAlbum("ID_AudioBook", "$AudioBook$");
  boost::shared_ptr<Tavro_PhotoAlbum> ringtones = zu::media::FixedAlbum("ID_Ringtone", "$Ringtones$");
  {
    boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
    boost::shared_ptr<CMediaLibrary> library = ReplaceMediaLibrary();
    CIOSFileSystem files(MediaAfc());
    boost::shared_ptr<CIOSRingtone> catalogue(new CIOSRingtone(this));
    catalogue->Parse();  // an unreadable list counts nothing
    m_ringtoneSlot.Set(catalogue);
    for (const auto& entry : catalogue->m_mapRingtoneBySyncID)
      ringtones->Count += files.FileExist(entry.second->Location) ? 1 : 0;
    // Without a library the three fixed albums are still returned, with just the ringtones found
    // through the catalogue counted.
    if (library) {
      const std::map<IphoneMediaType, Tavro_PhotoAlbum*> kinds = {{IphoneMediaType_Music, audio.get()},
                                                                  {IphoneMediaType_AudioBook, books.get()},
                                                                  {IphoneMediaType_Ringtone, ringtones.get()}};
      for (const auto& entry : library->m_mapPlaylist)
        albums.push_back(zu::media::PlaylistAlbum(*library, entry.first, entry.second->ShowName));
      for (const auto& entry : library->m_mapTrackByPID) {
        // A track of a kind outside this table adds to no fixed album's count.
        const auto album = kinds.find(entry.second->MediaType);
        if (album != kinds.end())
          ++album->second->Count;
      }
    }
  }
  albums.push_back(audio);
  albums.push_back(books);
  albums.push_back(ringtones);
  CJsonConvert::JsonConvert(albums, json);
  return 0;
}

int CIOSDevice::GetMusic(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) {
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  CMediaPage<Tavro_MusicInfo> page(start, count, list, user);
  const std::list<long long>* chosen = library ? InterAlbumItems(*library, albumId) : nullptr;
  if (chosen) {
    // The walk runs over a copy, so a change to the library's own list while pages are handed out
    // cannot invalidate the iteration.
    const std::list<long long> items = *chosen;
    CIOSFileSystem files(MediaAfc());
    for (long long pid : items) {
      // A list may name an id that has no track; it is skipped and takes no place in the page.
      const auto track = library->m_mapTrackByPID.find(pid);
      if (track != library->m_mapTrackByPID.end())
        page.Add(InterMusic(*track->second, files));
      // Once the full page has gone out the walk stops, and page.Finish() is left out on this
      // path.
      if (page.HandedOverFull())
        return 0;
    }
  }
  // An unknown album or an absent library also ends here, with no track added and result 0.
  page.Finish();
  return 0;
}

int CIOSDevice::GetMusicShortcut(std::string& trackId, int width, std::string& picture, std::string&) {
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  const long long syncId = zu::text::format_utility_t<char>::str_to_sint64(trackId);
  return library && library->GetShortCut(syncId, width, picture) ? 0 : -1;
}
