// The model changes of the music operations: deletions that unlink playlist members or delete the track and skip
// unknown sync ids, additions to a playlist, the kind and playlist an import's album id names, and a new playlist
// refused by a database without a playlist list.
#include <gtest/gtest.h>

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaChanges.h"

namespace {

// Tests how music operations change the in-memory library, without a phone or a database file. A
// fixture fills the library's maps by hand with three tracks and two playlists; the tests then
// pass lists of sync ids, given as text, to the media functions and look at the member lists and
// the Operator marks. Changes are recorded as marks on tracks and playlists, so a deleted track is
// still found in its map. The remaining tests cover calls that must refuse and the choice of an
// import's target.
CommonPathParamList Items(std::initializer_list<const char*> ids) {
  CommonPathParamList items;
  for (const char* id : ids) {
    boost::shared_ptr<CommonPathParam> item(new CommonPathParam);
    item->ID = id;
    items.push_back(item);
  }
  return items;
}

// Tracks 11, 12, 13 (sync ids) of items 1, 2, 3; playlists 5 {1, 2, 1} and 6 {1}; item 3 in none.
class MediaModelChanges : public ::testing::Test {
 protected:
  // The maps must agree with each other: item n has sync id 10 + n in both directions. Both track
  // maps hold the same object, so a mark set through one is seen through the other.
  void SetUp() override {
    for (long long n : {1, 2, 3}) {
      boost::shared_ptr<IOSTrackInfo> track(new IOSTrackInfo);
      track->ItemPID = n;
      track->SyncID = 10 + n;
      track->MediaType = IphoneMediaType_Music;
      library.m_mapTrackByPID[n] = track;
      library.m_mapTrackBySyncID[10 + n] = track;
      library.m_mapSyncIDToPID[10 + n] = n;
      library.m_mapPIDToSyncID[n] = 10 + n;
      library.m_mapMediaTypeItems[IphoneMediaType_Music].push_back(n);
    }
    for (long long pid : {5, 6}) {
      boost::shared_ptr<IOSPlaylistInfo> playlist(new IOSPlaylistInfo);
      playlist->PlaylistPID = pid;
      library.m_mapPlaylist[pid] = playlist;
    }
    // Item 1 is in the list twice, to show how many entries a deletion takes.
    library.m_mapPlaylistItems[5] = {1, 2, 1};
    library.m_mapPlaylistItems[6] = {1};
    library.m_mapPlaylistItems[-1] = {3};  // an import's list of no playlist
  }

  // The order of these members matters: `database` is given the address of `device`, which must be
  // constructed first and destroyed last.
  CIOSDevice device{nullptr};
  CITunesCDB database{&device};
  CMediaLibrary library{nullptr};
};

// Sync id 11 is item 1, a member of both playlists, so it is unlinked from each: {1, 2, 1} becomes
// {2, 1}, {1} becomes empty, and both playlists are marked as modified. Sync id 13 is item 3,
// which is in no real playlist, so the track itself is marked for deletion. The list under -1 does
// not count as membership and stays as it is.
TEST_F(MediaModelChanges, DeletionUnlinksMembersAndDeletesOthers) {
  zu::media::DeleteTracks(database, library, Items({"11"}));
  EXPECT_EQ((std::list<long long>{2, 1}), library.m_mapPlaylistItems[5]);  // the first entry only
  EXPECT_EQ(std::list<long long>{}, library.m_mapPlaylistItems[6]);
  EXPECT_EQ(Tavro_OperationType_Modify, library.m_mapPlaylist[5]->Operator);
  EXPECT_EQ(Tavro_OperationType_Modify, library.m_mapPlaylist[6]->Operator);
  EXPECT_EQ(Tavro_OperationType_None, library.m_mapTrackBySyncID[11]->Operator);  // kept

  zu::media::DeleteTracks(database, library, Items({"13"}));
  EXPECT_EQ(Tavro_OperationType_Delete, library.m_mapTrackBySyncID[13]->Operator);
  EXPECT_EQ(std::list<long long>{3}, library.m_mapPlaylistItems[-1]);
}

// 99 is a number without a track, 0 is no valid sync id here, and "x" and "" are no numbers. The
// maps are copied first and compared afterwards.
TEST_F(MediaModelChanges, UnknownSyncIdsChangeNothing) {
  const auto maps = library.m_mapSyncIDToPID;
  const auto members = library.m_mapPlaylistItems;
  zu::media::DeleteTracks(database, library, Items({"99", "0", "x", ""}));
  zu::media::AddTracksToPlaylist(library, Items({"99", "x"}), 5);
  EXPECT_EQ(maps, library.m_mapSyncIDToPID);
  EXPECT_EQ(members, library.m_mapPlaylistItems);
  // A lookup with operator[] would add an empty entry for an unknown id, which this size would
  // show.
  EXPECT_EQ(3u, library.m_mapTrackBySyncID.size());
  for (const auto& playlist : library.m_mapPlaylist)
    EXPECT_EQ(Tavro_OperationType_None, playlist.second->Operator);
}

// Tracks are appended at the end and repeats are kept: {1} with item 3 added twice becomes {1, 3,
// 3}.
TEST_F(MediaModelChanges, AddedTracksJoinThePlaylistAgainAndAgain) {
  zu::media::AddTracksToPlaylist(library, Items({"13", "13"}), 6);
  EXPECT_EQ((std::list<long long>{1, 3, 3}), library.m_mapPlaylistItems[6]);
  EXPECT_EQ(Tavro_OperationType_Modify, library.m_mapPlaylist[6]->Operator);
}

// The database has loaded nothing, so it has no list to put a playlist in. The refusal must leave
// the library as it was too, with its two playlists and no new object handed out.
TEST_F(MediaModelChanges, NoPlaylistListTakesNoPlaylist) {
  IOSPlaylistInfo* added = nullptr;
  EXPECT_FALSE(zu::media::AddPlaylist(database, &library, "Trip", &added));
  EXPECT_EQ(nullptr, added);
  EXPECT_EQ(2u, library.m_mapPlaylist.size());
}

// The device is built without a phone, and the call returns 9 before it touches the result text.
TEST(MediaChanges, WithoutAPhoneAddMusicAlbumAnswersNineAndWritesNothing) {
  CIOSDevice device(nullptr);
  std::string name = "Trip", result = "untouched";
  EXPECT_EQ(9, device.AddMusicAlbum(name, result));
  EXPECT_EQ("untouched", result);
}

// A name after an underscore picks the kind and gives playlist -1. Names that are not known,
// "Ringtone" or the lower-case "homevideo", fall back to music, even for a video file. A plain
// number is the playlist's own id, and the file type then decides between music and movie. Text
// with no underscore and no number, or with nothing after the underscore, gives playlist 0.
TEST(MediaChanges, ImportTargetByAlbumId) {
  struct Case {
    const char* album;
    MediaFileType type;
    IphoneMediaType kind;
    long long playlist;
  };
  // The part before the underscore need not be "ID", and a second underscore ends the name:
  // "a_Movie_b" is read as "Movie".
  const Case cases[] = {
      {"ID_Audio", MediaFileType_Music, IphoneMediaType_Music, -1},
      {"ID_AudioBook", MediaFileType_Music, IphoneMediaType_AudioBook, -1},
      {"ID_Movie", MediaFileType_Music, IphoneMediaType_Movie, -1},
      {"ID_TVShow", MediaFileType_Video, IphoneMediaType_TVShow, -1},
      {"ID_MusicVideo", MediaFileType_Video, IphoneMediaType_MusicVideo, -1},
      {"ID_iTunesU", MediaFileType_Video, IphoneMediaType_iTunesU, -1},
      {"ID_Podcast", MediaFileType_Music, IphoneMediaType_Podcast, -1},
      {"ID_HomeVideo", MediaFileType_Video, IphoneMediaType_HomeVideo, -1},
      {"ID_Ringtone", MediaFileType_Music, IphoneMediaType_Music, -1},
      {"ID_homevideo", MediaFileType_Video, IphoneMediaType_Music, -1},  // case counts
      {"1234", MediaFileType_Music, IphoneMediaType_Music, 1234},
      {"1234", MediaFileType_Video, IphoneMediaType_Movie, 1234},
      {"Podcast", MediaFileType_Music, IphoneMediaType_Music, 0},
      {"ID_", MediaFileType_Music, IphoneMediaType_Music, 0},
      {"a_Movie_b", MediaFileType_Music, IphoneMediaType_Movie, -1},
  };
  for (const Case& c : cases) {
    const zu::media::ImportTarget target = zu::media::ChooseImportTarget(c.album, c.type);
    EXPECT_EQ(c.kind, target.kind) << c.album;
    EXPECT_EQ(c.playlist, target.playlist) << c.album;
  }
}

}  // namespace
