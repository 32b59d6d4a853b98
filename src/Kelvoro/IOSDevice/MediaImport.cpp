// Device object: music and video files of the computer imported into the phone's media library (one track each in
// a fresh iTunes database and the media-library model, then one media sync), and video deletion as music deletion.
#include <vector>

#include "JsonCovert.h"
#include "TimeCovert.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaChanges.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "filesystem/file_utility.h"

int CIOSDevice::ImportMusic(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                            std::string& result) {
  return InterImportMedia(MediaFileType_Music, files, albumId, progress, cancel, result);
}

int CIOSDevice::ImportVideo(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                            std::string& result) {
  CIOSOperationLog log("ImportVideo");
  return InterImportMedia(MediaFileType_Video, files, albumId, progress, cancel, result);
}

int CIOSDevice::DeleteVideo(std::string& items) {
  CIOSOperationLog log("DeleteVideo");
  return DeleteMusic(items);
}

int CIOSDevice::InterImportMedia(MediaFileType type, std::string& files, std::string& albumId, TavroProgress progress,
                                 int* cancel, std::string& result) {
  CommonPathParamList items;
  if (!CJsonConvert::JsonConvert(files, items))
    return ios_result::kBadJson;
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  const zu::media::ImportTarget target = zu::media::ChooseImportTarget(albumId, type);
  boost::shared_ptr<CMediaLibrary> library = GetMediaLibrary();
  CITunesCDB database(this);
  database.ParseDB();  // an unread database makes no track
  long long total = 0;
  for (const auto& item : items)
    total += zu::filesystem::file_utility::get_filesize(item->Path.c_str());
  long long freeBytes = 0, totalBytes = 0;
  GetDiskSpace(&freeBytes, &totalBytes);
  if (total >= freeBytes)
    return ios_result::kNoSpace;

  // Every file becomes a track before the model takes any, so a file that cannot leaves the model as it was. A
  // file whose media properties could not be read (no play time) is no music or video: nothing is synced.
  std::vector<IOSTrackInfo*> tracks;
  for (const auto& item : items) {
    IOSTrackInfo* track = nullptr;
    database.InsertTrack(item->Path, target.kind, target.playlist, &track);
    if (!track || track->Duration <= 0)
      return ios_result::kGeneralFailure;
    tracks.push_back(track);
  }
  Tavro_MusicInfoList music;
  Tavro_VideoInfoList videos;
  const std::string now = CTimeCovert::LocalTimeSpanToString();
  for (IOSTrackInfo* track : tracks) {
    if (library)
      library->InsertTrack(track, target.playlist);
    if (type == MediaFileType_Music)
      music.push_back(zu::media::ImportedMusic(*track));
    else if (type == MediaFileType_Video)
      videos.push_back(zu::media::ImportedVideo(*track, now));
  }
  const int code = zu::media::RunMediaSync(*this, &database, library.get(), progress, cancel);
  if (code != 0)
    return code;
  if (type == MediaFileType_Music)
    CJsonConvert::JsonConvert(music, result);
  else if (type == MediaFileType_Video)
    CJsonConvert::JsonConvert(videos, result);
  else
    result.clear();
  return 0;
}
