// The host's records made from media tracks.
#include "Kelvoro/IOSDevice/MediaRecords.h"

#include "filesystem/path_utility.h"

namespace zu {
namespace media {

void FillMediaRecord(const IOSTrackInfo& track, Tavro_MediaBase& record) {
  record.ID = std::to_string(track.SyncID);
  record.Path = track.Location;
  // A title "Intro" with a location ending in ".mp3" gives "Intro.mp3".
  record.ShowName = track.Title + "." + zu::filesystem::path_utility::get_file_ext(track.Location.c_str());
  // A 3 GiB size held as -1073741824 comes out as 3221225472.
  record.Size = static_cast<unsigned int>(track.Size);
}

void FillMusicRecord(const IOSTrackInfo& track, Tavro_MusicInfo& record) {
  FillMediaRecord(track, record);
  record.Album = track.Album;
  record.Artist = track.Artist;
  record.Duration = track.Duration;
}

boost::shared_ptr<Tavro_RingtoneInfo> PresentRingtone(const IOSTrackInfo& track) {
  boost::shared_ptr<Tavro_RingtoneInfo> ringtone(new Tavro_RingtoneInfo);
  // Fills the ringtone through its music part, so a change to FillMusicRecord or FillMediaRecord
  // shows in ringtones too.
  FillMusicRecord(track, *ringtone);
  ringtone->AudioType = 1;
  ringtone->Exist = 1;
  return ringtone;
}

boost::shared_ptr<Tavro_PhotoAlbum> FixedAlbum(const std::string& id, const std::string& name) {
  // Only the id and name are set below; Count and whatever the album allows come from the record's
  // own defaults.
  boost::shared_ptr<Tavro_PhotoAlbum> album(new Tavro_PhotoAlbum);
  album->ID = id;
  album->ShowName = name;
  return album;
}

}  // namespace media
}  // namespace zu
