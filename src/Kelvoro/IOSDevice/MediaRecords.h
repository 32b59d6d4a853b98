// The host's records made from media-library and catalogue tracks: the fields music, video and ringtone records
// share, and the albums of the media lists.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"
#include "Records/TavroMediaItems.h"

namespace zu {
namespace media {

// ID (the sync id), Path (the location), ShowName (title, ".", the location's extension) and Size. The 32-bit size
// is read unsigned, so files of 2 to 4 GiB keep their size.
void FillMediaRecord(const IOSTrackInfo& track, Tavro_MediaBase& record);
// FillMediaRecord, then Album, Artist and Duration.
void FillMusicRecord(const IOSTrackInfo& track, Tavro_MusicInfo& record);
// The host's record of a ringtone of the catalogue whose file is on the phone (Exist 1).
boost::shared_ptr<Tavro_RingtoneInfo> PresentRingtone(const IOSTrackInfo& track);
// An album that can be imported into and emptied but not deleted, with Count 0.
boost::shared_ptr<Tavro_PhotoAlbum> FixedAlbum(const std::string& id, const std::string& name);

}  // namespace media
}  // namespace zu
