// The music, video and playlist changes the device object makes in an iTunes database and the media-library model
// before a media sync, the records it answers for them, and the sync that hands them to the phone.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/Application/Application.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"
#include "Ostrana/ITavroCallback.h"
#include "Records/TavroBaseItem.h"
#include "Records/TavroMediaItems.h"

class CIOSDevice;
class CITunesCDB;
class CMediaLibrary;

namespace zu {
namespace media {

// The kind an import gives its tracks and the playlist they join (-1: none).
struct ImportTarget {
  IphoneMediaType kind;
  long long playlist;
};
// An album id of one piece names a playlist by its leading number (movies for a video import, else music); of two
// or more pieces, its second piece names the kind.
ImportTarget ChooseImportTarget(const std::string& albumId, MediaFileType type);

// Adds the named playlist to the database and a copy to the library (when there is one); false, with nothing
// changed, when the database has no playlist list. The database's record in *added.
bool AddPlaylist(CITunesCDB& database, CMediaLibrary* library, const std::string& name, IOSPlaylistInfo** added);
// Appends each item's track (by sync id in ID) to the playlist's members; ids the library does not know are skipped.
void AddTracksToPlaylist(CMediaLibrary& library, const CommonPathParamList& items, long long playlistPid);
// For each item's track (by sync id in ID): a member of a user playlist is taken out of every one and kept, any
// other track is deleted from both. Ids the library does not know are skipped and leave it unchanged.
void DeleteTracks(CITunesCDB& database, CMediaLibrary& library, const CommonPathParamList& items);

// The album of a user playlist, with the number of its members in the library.
boost::shared_ptr<Tavro_PhotoAlbum> PlaylistAlbum(const CMediaLibrary& library, long long playlistPid,
                                                  const std::string& name);
// The answers of an import for a new track: its phone path with "/", Exist 1; a video made now.
boost::shared_ptr<Tavro_MusicInfo> ImportedMusic(const IOSTrackInfo& track);
boost::shared_ptr<Tavro_VideoInfo> ImportedVideo(const IOSTrackInfo& track, const std::string& now);

// One media sync of the database and library (either may be null) under the sync's session lock: the session
// reset, both handed to it, Sync. The sync's code.
int RunMediaSync(CIOSDevice& device, CITunesCDB* database, CMediaLibrary* library,
                 const boost::shared_ptr<IProgressCallback>& progress, int* cancel);

}  // namespace media
}  // namespace zu
