// Device object: the video albums with the counts of their present videos (camera videos from the photo library)
// and the videos of an album a page at a time, from the media-library model under the media-library lock.
#include <algorithm>
#include <iterator>
#include <map>
#include <vector>

#include "JsonCovert.h"
#include "TextUtility.h"
#include "TimeCovert.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/MovieExtension.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaPage.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"

namespace {

// The home-video and iTunes U albums are listed from iOS 7 on.
constexpr int kNewAlbumsAbove = 699;
const IphoneMediaType kMusicVideoAlso = static_cast<IphoneMediaType>(0x408);
// The photo-library albums whose first one holds the camera roll.
constexpr int kCameraRollKinds[] = {1000, 1504, 0};

// The kind a track counts under: video podcasts as podcasts, iTunes U audio as iTunes U, 0x408 as music videos.
IphoneMediaType InterAlbumKind(IphoneMediaType kind) {
  switch (kind) {
    case IphoneMediaType_VideoPodcast:
      return IphoneMediaType_Podcast;
    case IphoneMediaType_iTunesUAudio:
      return IphoneMediaType_iTunesU;
    default:
      return kind == kMusicVideoAlso ? IphoneMediaType_MusicVideo : kind;
  }
}

// The kinds an album id's second piece lists, in listing order.
std::vector<IphoneMediaType> InterListedKinds(const std::string& piece) {
  static const std::map<std::string, std::vector<IphoneMediaType>> kKinds = {
      {"Movie", {IphoneMediaType_Movie}},
      {"TVShow", {IphoneMediaType_TVShow}},
      {"MusicVideo", {kMusicVideoAlso, IphoneMediaType_MusicVideo}},
      {"iTunesU", {IphoneMediaType_iTunesU, IphoneMediaType_iTunesUAudio}},
      {"Podcast", {IphoneMediaType_Podcast, IphoneMediaType_VideoPodcast}},
      {"HomeVideo", {IphoneMediaType_HomeVideo}}};
  const auto kinds = kKinds.find(piece);
  return kinds != kKinds.end() ? kinds->second : std::vector<IphoneMediaType>();
}

bool InterCameraVideo(const IOSPhotoItem& item) {
  return item.TrashedState == 0 && IsMovieExtension(zu::filesystem::path_utility::get_file_ext(item.Path.c_str()));
}

// The present videos of the first camera-roll album of the library.
int InterCameraVideoCount(ISqlitePhotoDB& photos) {
  std::list<IOSPhotoAlbumItem*> albums;
  photos.GetPhotoAlbums(albums);
  for (const IOSPhotoAlbumItem* album : albums) {
    if (std::find(std::begin(kCameraRollKinds), std::end(kCameraRollKinds), album->Kind) == std::end(kCameraRollKinds))
      continue;
    std::list<IOSPhotoItem*> items;
    photos.GetPhoto(album->AlbumID, items);
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const IOSPhotoItem* item) { return InterCameraVideo(*item); }));
  }
  return 0;
}

// The host's record of a video; a modification time of 0 is the creation time from now on.
boost::shared_ptr<Tavro_VideoInfo> InterVideo(IOSTrackInfo& track, int offset) {
  boost::shared_ptr<Tavro_VideoInfo> video(new Tavro_VideoInfo);
  zu::media::FillMediaRecord(track, *video);
  video->Duration = track.Duration;
  if (track.ModifyTime == 0)
    track.ModifyTime = track.AddTime;
  video->CreateTime = CTimeCovert::iTunesTimeSpanToString_2001(track.AddTime, offset);
  video->ModifyTime = CTimeCovert::iTunesTimeSpanToString_2001(track.ModifyTime, offset);
  video->Exist = track.Exist;
  return video;
}

}  // namespace

int CIOSDevice::GetVideoAlbum(std::string& json) {
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  CIOSOperationLog log("GetVideoAlbum");
  boost::shared_ptr<CMediaLibrary> library = ReplaceMediaLibrary();
  Tavro_PhotoAlbumList albums = {zu::media::FixedAlbum("ID_Movie", "$Movies$"),
                                 zu::media::FixedAlbum("ID_TVShow", "$TVShows$"),
                                 zu::media::FixedAlbum("ID_MusicVideo", "$MusicVideos$")};
  if (OSVersion() > kNewAlbumsAbove) {
    albums.push_back(zu::media::FixedAlbum("ID_HomeVideo", "$HomeVideo$"));
    albums.push_back(zu::media::FixedAlbum("ID_iTunesU", "$iTunesU$"));
  }
  static const IphoneMediaType kAlbumKinds[] = {IphoneMediaType_Movie, IphoneMediaType_TVShow,
                                                IphoneMediaType_MusicVideo, IphoneMediaType_HomeVideo,
                                                IphoneMediaType_iTunesU};
  std::map<IphoneMediaType, Tavro_PhotoAlbum*> byKind;
  const IphoneMediaType* kind = kAlbumKinds;
  for (const auto& album : albums)
    byKind[*kind++] = album.get();
  // Podcast albums by media-library album id; only the lowest is listed.
  std::map<long long, boost::shared_ptr<Tavro_PhotoAlbum>> podcasts;
  if (library) {
    for (const auto& entry : library->m_mapTrackByPID) {
      const IOSTrackInfo& track = *entry.second;
      const IphoneMediaType counted = InterAlbumKind(track.MediaType);
      const auto album = byKind.find(counted);
      if (album != byKind.end() && track.Exist != 0)
        ++album->second->Count;
      if (counted != IphoneMediaType_Podcast)
        continue;
      boost::shared_ptr<Tavro_PhotoAlbum>& podcast = podcasts[track.AlbumPID];
      if (!podcast)
        podcast = zu::media::FixedAlbum("ID_Podcast", "$Podcasts$");
      podcast->Count += track.Exist != 0 ? 1 : 0;
    }
  }
  if (!podcasts.empty())
    albums.push_back(podcasts.begin()->second);
  boost::shared_ptr<Tavro_PhotoAlbum> camera = zu::media::FixedAlbum("ID_CameraVideo", "$CameraVideo$");
  {
    boost::mutex::scoped_lock photoLock(PhotoLibraryLock());
    ISqlitePhotoDB* photos = GetPhotoLibrary();  // none below iOS 6: Count 0
    if (photos)
      camera->Count = InterCameraVideoCount(*photos);
  }
  albums.push_back(camera);
  CJsonConvert::JsonConvert(albums, json);
  return 0;
}

int CIOSDevice::GetVideo(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) {
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  CWriteLog::Get()->WriteIOSLog("GetVideo begin");
  std::vector<std::string> pieces;
  if (zu::text::string_utility_t<char>::split_string(albumId, "_", pieces, false) < 2)
    return ios_result::kBadJson;
  const std::vector<IphoneMediaType> kinds = InterListedKinds(pieces[1]);
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  CMediaPage<Tavro_VideoInfo> page(start, count, list, user);
  const int offset = CTimeCovert::PhoneOffset(TimeZoneOffset());
  for (IphoneMediaType kind : library ? kinds : std::vector<IphoneMediaType>()) {
    const auto items = library->m_mapMediaTypeItems.find(kind);
    if (items == library->m_mapMediaTypeItems.end())
      continue;
    for (long long pid : items->second) {
      const auto track = library->m_mapTrackByPID.find(pid);
      if (track == library->m_mapTrackByPID.end())
        continue;
      page.Add(InterVideo(*track->second, offset));
      if (page.HandedOverFull())
        return 0;  // a full page ends the call without the end line
    }
  }
  page.Finish();
  CWriteLog::Get()->WriteIOSLog("GetVideo end");
  return 0;
}

int CIOSDevice::GetVideoShortcut(std::string& videoId, int width, std::string& picture, std::string& videoPath) {
  return GetMusicShortcut(videoId, width, picture, videoPath);
}
