// The media-library model without a phone: artwork cache names, the marks of the pending changes, Reset and the
// artwork copy's failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "WriteLog.h"

namespace fs = std::filesystem;

namespace {

// Fills the maps of CMediaLibrary by hand and checks what the change calls do to them, with no
// phone behind the model. Parsed gives each test the same two tracks and two playlists. Changes
// are kept as marks on the records, and a deleted entry stays in its map with the mark Delete.
// Several maps lead to the same track, so the tests also check which of them a change reaches.
// Reset and the artwork copy are run only to see how they fail.
constexpr auto kNone = Tavro_OperationType_None;
constexpr auto kAdd = Tavro_OperationType_Add;
constexpr auto kModify = Tavro_OperationType_Modify;
constexpr auto kDelete = Tavro_OperationType_Delete;

// A model holding what a parse of two tracks and two playlists gives.
class Parsed : public CMediaLibrary {
 public:
  // The null pointer leaves the model without a phone to read. Both playlists start without items,
  // and one track is a movie, so the lists by media type can be told apart.
  Parsed() : CMediaLibrary(nullptr) {
    Track(1, 10, IphoneMediaType_Music);
    Track(2, 20, IphoneMediaType_Movie);
    Playlist(100, "Road");
    Playlist(200, "Work");
  }
  void Track(long long pid, long long syncId, IphoneMediaType type) {
    TrackPtr track(new IOSTrackInfo);
    track->ItemPID = pid;
    track->SyncID = syncId;
    track->MediaType = type;
    // Both maps hold the same record, so a mark set through the sync id is also seen through the
    // PID, until an insert puts a copy into one of them.
    m_mapTrackByPID[pid] = track;
    m_mapTrackBySyncID[syncId] = track;
    // Several items can have sync id 0, so it is not entered here; it would name whichever item
    // came last.
    if (syncId != 0)
      m_mapSyncIDToPID[syncId] = pid;
    m_mapPIDToSyncID[pid] = syncId;
    m_mapMediaTypeItems[type].push_back(pid);
  }
  void Playlist(long long pid, const std::string& name) {
    boost::shared_ptr<IOSPlaylistInfo> playlist(new IOSPlaylistInfo);
    playlist->PlaylistPID = pid;
    playlist->ShowName = name;
    m_mapPlaylist[pid] = playlist;
    // Looking the id up with [] is enough to create the empty item list.
    m_mapPlaylistItems[pid];
  }
  // Unlike [], at() throws for an unknown id instead of quietly adding an empty pointer to the map
  // under test.
  Tavro_OperationType Mark(long long playlistPid) { return m_mapPlaylist.at(playlistPid)->Operator; }
};

// A track to be added by the caller. The mark Add is set here because InsertTrack takes over the
// mark it is given and sets none of its own.
IOSTrackInfo NewTrack(long long pid, long long syncId) {
  IOSTrackInfo track;
  track.ItemPID = pid;
  track.SyncID = syncId;
  track.MediaType = IphoneMediaType_Music;
  track.Operator = kAdd;
  track.Title = "New";
  return track;
}

std::vector<long long> List(const std::list<long long>& list) { return {list.begin(), list.end()}; }

}  // namespace

TEST(MediaLibraryArtwork, CacheNamesComeFromTheDigestOfTheUnsignedId) {
  const struct {
    int cacheId;
    const char* folder;
    const char* file;
  } rows[] = {
      {12345, "8c", "b2237d679ca88db"},  // the digest byte 06 gives one digit
      {0, "b6", "589fc6abdc82cf1"},
      {-1, "1d", "193a8b2ac32f724e"},  // read as 4294967295
      {2147483647, "75", "878664309b1e1216"},
  };
  for (const auto& row : rows) {
    // Both strings start filled, so the call has to replace them and not append to them.
    std::string folder = "old", file = "old";
    // Each digest byte is written without a leading zero, so the file name can be shorter than 16
    // digits: the first two rows have 15. The id is signed here but is digested as unsigned, which
    // the third row checks.
    CMediaLibrary::smethod_3(row.cacheId, folder, file);
    EXPECT_EQ(folder, row.folder) << row.cacheId;
    EXPECT_EQ(file, row.file) << row.cacheId;
  }
}

TEST(MediaLibraryChanges, MarksOnlyMoveForward) {
  // (mark before, operation) -> mark after; the operations on playlist 100 and on a track inserted into it.
  enum Op { Rename, Insert, Delete };
  // All twelve pairs of four marks and three operations. Add outlasts a rename or an insert, since
  // the playlist still has to be created. Delete replaces every other mark and nothing takes it
  // back.
  const struct {
    Tavro_OperationType before;
    Op op;
    Tavro_OperationType after;
  } rows[] = {
      {kNone, Rename, kModify},   {kNone, Insert, kModify},   {kNone, Delete, kDelete},   {kAdd, Rename, kAdd},
      {kAdd, Insert, kAdd},       {kAdd, Delete, kDelete},    {kModify, Rename, kModify}, {kModify, Insert, kModify},
      {kModify, Delete, kDelete}, {kDelete, Rename, kDelete}, {kDelete, Insert, kDelete}, {kDelete, Delete, kDelete},
  };
  for (const auto& row : rows) {
    // A fresh model for each row, so that no mark carries over from the row before.
    Parsed library;
    library.m_mapPlaylist[100]->Operator = row.before;
    IOSTrackInfo track = NewTrack(3, 30);
    switch (row.op) {
      case Rename:
        library.UpdatePlaylistName(100, "Renamed");
        // The new name is stored whatever the mark, even on a playlist already marked deleted.
        EXPECT_EQ(library.m_mapPlaylist[100]->ShowName, "Renamed");
        break;
      case Insert:
        // The answer is true for a deleted playlist too, so it does not tell whether the playlist
        // will outlive the sync.
        EXPECT_TRUE(library.InsertTrack(&track, 100));
        break;
      case Delete:
        EXPECT_TRUE(library.DeletePlayList(100));
        break;
    }
    EXPECT_EQ(library.Mark(100), row.after) << row.before << " op " << row.op;
    // The other playlist shows that only the named one is marked.
    EXPECT_EQ(library.Mark(200), kNone);
  }
}

TEST(MediaLibraryChanges, UnknownIdsChangeNothing) {
  Parsed library;
  EXPECT_FALSE(library.DeletePlayList(999));
  library.UpdatePlaylistName(999, "Nobody");
  EXPECT_FALSE(library.DeleteTrackBySyncID(999));
  // UpdatePlaylistName gives no answer, so the map itself is checked: a careless lookup with []
  // would have added an entry for 999.
  EXPECT_EQ(library.m_mapPlaylist.size(), 2u);
  EXPECT_EQ(library.m_mapPlaylist.count(999), 0u);
  EXPECT_EQ(library.Mark(100), kNone);
  EXPECT_EQ(library.m_mapTrackBySyncID[10]->Operator, kNone);
}

TEST(MediaLibraryChanges, AddedPlaylistIsACopyThatKeepsItsMark) {
  Parsed library;
  IOSPlaylistInfo added;
  added.PlaylistPID = 300;
  added.ShowName = "New";
  added.Operator = kAdd;
  EXPECT_TRUE(library.AddPlayList(&added));
  // The caller's object is changed after the call to show that the model keeps a copy; the caller
  // may reuse or drop its own.
  added.ShowName = "changed after";
  ASSERT_EQ(library.m_mapPlaylist.count(300), 1u);
  EXPECT_EQ(library.m_mapPlaylist[300]->ShowName, "New");
  EXPECT_EQ(library.Mark(300), kAdd);
  EXPECT_EQ(library.m_mapPlaylistItems.count(300), 0u);  // its list comes with its first track
  library.UpdatePlaylistName(300, "Renamed");
  EXPECT_EQ(library.Mark(300), kAdd);  // still created at the sync
  // A playlist that was only added is still marked Delete and not dropped from the map.
  EXPECT_TRUE(library.DeletePlayList(300));
  EXPECT_EQ(library.Mark(300), kDelete);
}

TEST(MediaLibraryChanges, InsertTrackTwiceListsItTwice) {
  Parsed library;
  IOSTrackInfo track = NewTrack(3, 30);
  EXPECT_TRUE(library.InsertTrack(&track, 100));
  EXPECT_TRUE(library.InsertTrack(&track, 100));
  // The item lists take duplicates, while the maps keep one record per sync id. The music list
  // starts with track 1 from Parsed, hence 1, 3, 3; the movie is listed under its own type.
  EXPECT_EQ(List(library.m_mapPlaylistItems[100]), (std::vector<long long>{3, 3}));
  EXPECT_EQ(List(library.m_mapMediaTypeItems[IphoneMediaType_Music]), (std::vector<long long>{1, 3, 3}));
  EXPECT_EQ(library.m_mapSyncIDToPID[30], 3);
  EXPECT_EQ(library.m_mapPIDToSyncID[3], 30);
  ASSERT_EQ(library.m_mapTrackBySyncID.count(30), 1u);
  EXPECT_EQ(library.m_mapTrackBySyncID[30]->Operator, kAdd);
  EXPECT_EQ(library.m_mapTrackBySyncID[30]->Title, "New");
  EXPECT_EQ(library.m_mapTrackByPID.count(3), 0u);  // found by its sync id only until the next parse
  EXPECT_EQ(library.m_mapArtworkPath.count(3), 0u);
  // It can be marked deleted before the sync.
  EXPECT_TRUE(library.DeleteTrackBySyncID(30));
  EXPECT_EQ(library.m_mapTrackBySyncID[30]->Operator, kDelete);
}

TEST(MediaLibraryChanges, InsertIntoAnUnknownPlaylistMakesItsListOnly) {
  Parsed library;
  IOSTrackInfo track = NewTrack(3, 30);
  EXPECT_TRUE(library.InsertTrack(&track, 555));
  // The insert succeeds and leaves an item list without a playlist record. An added playlist
  // without tracks is the reverse, so code that walks one of the two maps must not count on
  // finding the id in the other.
  EXPECT_EQ(List(library.m_mapPlaylistItems[555]), (std::vector<long long>{3}));
  EXPECT_EQ(library.m_mapPlaylist.count(555), 0u);
  EXPECT_EQ(library.Mark(100), kNone);
  EXPECT_EQ(library.Mark(200), kNone);
}

TEST(MediaLibraryChanges, LibraryTrackAddedToAPlaylistIsACopyWithItsMark) {
  Parsed library;
  // Keeps hold of the record first read, so that it can be compared with what the maps hold after
  // the insert.
  const CMediaLibrary::TrackPtr read = library.m_mapTrackByPID[1];
  EXPECT_TRUE(library.InsertTrack(read.get(), 200));
  // The insert replaces the entry under the sync id with a copy, while the PID map keeps the old
  // record. From here on the two maps disagree about track 1, and a change made through one is not
  // seen through the other.
  const CMediaLibrary::TrackPtr copy = library.m_mapTrackBySyncID[10];
  EXPECT_NE(copy, read);
  // The track is already in the library, so its mark stays None; only the playlist is marked
  // Modify.
  EXPECT_EQ(copy->Operator, kNone);
  EXPECT_EQ(library.m_mapTrackByPID[1], read);
  EXPECT_EQ(library.Mark(200), kModify);
  EXPECT_EQ(List(library.m_mapPlaylistItems[200]), (std::vector<long long>{1}));
  // Deleting by sync id now marks the copy; the record read keeps its mark.
  EXPECT_TRUE(library.DeleteTrackBySyncID(10));
  EXPECT_EQ(copy->Operator, kDelete);
  EXPECT_EQ(read->Operator, kNone);
}

TEST(MediaLibraryChanges, SyncIdZeroNamesNoTrack) {
  Parsed library;
  library.Track(5, 0, IphoneMediaType_Music);  // items without a store row share sync id 0
  library.Track(6, 0, IphoneMediaType_Music);
  library.m_mapArtworkPath[6] = "/iTunes_Control/iTunes/Artwork/Originals/x.jpg";
  // Track leaves id 0 out of this map, so it is entered by hand. With the lookup able to succeed,
  // the refusal has to come from a check of the id itself.
  library.m_mapSyncIDToPID[0] = 6;
  EXPECT_FALSE(library.DeleteTrackBySyncID(0));
  // Both tracks are checked, since either could have been reached through the shared id.
  EXPECT_EQ(library.m_mapTrackByPID[5]->Operator, kNone);
  EXPECT_EQ(library.m_mapTrackByPID[6]->Operator, kNone);
  EXPECT_FALSE(library.GetShortCut(0, 0, "/nonexistent/never-written"));
}

TEST(MediaLibraryReset, AnUnreadablePhoneLeavesAnEmptyModel) {
  Parsed library;
  IOSTrackInfo track = NewTrack(3, 30);
  library.InsertTrack(&track, 100);
  // The artwork map is the only one Parsed leaves empty; with this entry all eight maps hold
  // something for Reset to clear.
  library.m_mapArtworkPath[1] = "/x";
  // Takes away the wait in Reset. The value is static, so it stays 0 for the tests that run later
  // in this process.
  CMediaLibrary::s_nResetPauseMs = 0;
  // Reset empties the model before it reads again. The reading fails here, so nothing fills the
  // maps afterwards, and no old data is left to pass for fresh.
  library.Reset();
  EXPECT_TRUE(library.m_mapTrackByPID.empty());
  EXPECT_TRUE(library.m_mapTrackBySyncID.empty());
  EXPECT_TRUE(library.m_mapPlaylist.empty());
  EXPECT_TRUE(library.m_mapPlaylistItems.empty());
  EXPECT_TRUE(library.m_mapMediaTypeItems.empty());
  EXPECT_TRUE(library.m_mapSyncIDToPID.empty());
  EXPECT_TRUE(library.m_mapPIDToSyncID.empty());
  EXPECT_TRUE(library.m_mapArtworkPath.empty());
  EXPECT_FALSE(library.Parse());
}

TEST(MediaLibraryArtwork, CopyFailuresAreLoggedOneLineEach) {
  // The process id in the name keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("medialib-log-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path logFile = dir / "TavroKelvoro.log";
  CWriteLog::Get()->InitLog(logFile.string().c_str(), 1);
  Parsed library;
  // Only track 1 gets a path, so the three calls below stop at different steps: 99 at the sync id,
  // 20 leads to PID 2 and stops at the missing path, and 10 leads to PID 1 and gets as far as the
  // copy.
  library.m_mapArtworkPath[1] = "/iTunes_Control/iTunes/Artwork/Originals/a.jpg";
  const std::string target = (dir / "art.jpg").string();
  EXPECT_FALSE(library.GetShortCut(99, 0, target));  // no such sync id
  EXPECT_FALSE(library.GetShortCut(20, 0, target));  // a track without artwork
  EXPECT_FALSE(library.GetShortCut(10, 0, target));  // the phone cannot be read
  // Not even an empty file may be left at the target.
  EXPECT_FALSE(fs::exists(target));
  // The log is read while the logger is still in use, so each line must have reached the file by
  // the time its call returns.
  std::ifstream in(logFile);
  std::stringstream text;
  text << in.rdbuf();
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    // Lines from elsewhere are skipped, and whatever stands before the method name is cut off, so
    // only the messages are compared.
    if (line.find("GetShortCut") != std::string::npos)
      lines.push_back(line.substr(line.find("GetShortCut")));
  }
  // Comparing the whole vector checks the order as well, and that no failure is logged twice.
  EXPECT_EQ(lines, (std::vector<std::string>{"GetShortCut not found syncid", "GetShortCut not found itemid",
                                             "GetShortCut copy file fail"}));
  fs::remove_all(dir);
}
