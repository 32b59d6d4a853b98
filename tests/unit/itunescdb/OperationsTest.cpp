// Database operations: the master playlist, playlists added, deleted and renamed, tracks into playlists and
// out of the tree with every entry of them, albums and artists, and databases that lack a set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <list>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "RecordBytes.h"
#include "TestBundle.h"
#include "filesystem/bundle_utility.h"

namespace {

// Persistent ids of the two playlists; tests pass them to operations and look playlists up by
// them.
constexpr long long kMaster = 100, kMix = 200;

// The pairs are track id and position. The entry count at offset 16 is taken from the list, so it
// agrees with the records added below, and the text object has to come before them. Offset 20 is
// the master flag and offset 28 the 64-bit persistent id.
std::string Playlist(long long pid, int master, const std::vector<std::pair<int, int>>& entries) {
  RecordBytes playlist("mhyp", 140);
  playlist.I32(12, 1).I32(16, static_cast<long long>(entries.size())).I8(20, master).I64(28, pid);
  playlist.Add(TextObject(1, master ? "Library" : "Mix"));
  // An entry names its track by id at offset 24 and carries its position in an object of its own,
  // so the same track can appear more than once.
  for (const auto& entry : entries)
    playlist.Add(RecordBytes("mhip", 76).I32(12, 1).I32(24, entry.first).Add(OrderObject(entry.second)).Bytes());
  return playlist.Bytes();
}

// Tracks 2011 (sync id 11) and 2012 (12); the master and "Mix" in set 2, the master again in set 3; one
// album and one artist.
std::vector<std::string> FullSets(bool withMaster = true) {
  const std::string tracks =
      List("mhlt", {Track(584, 2011).I64(112, 11).Bytes(), Track(584, 2012).I64(112, 12).Bytes()});
  // Without a master the playlist keeps its id and entries; it loses the flag and is titled "Mix"
  // like the other. Tests can then still find it by kMaster.
  const std::string master = Playlist(kMaster, withMaster ? 1 : 0, {{2011, 2}, {2012, 3}});
  // Track 2012 appears twice with 2011 between, so a deletion that stops at the first match, or
  // skips around while removing, leaves one behind.
  const std::string mix = Playlist(kMix, 0, {{2012, 4}, {2011, 5}, {2012, 6}});
  const std::string album =
      RecordBytes("mhia", 88).I32(12, 2).I32(16, 2020).Add(TextObject(200, "Blue")).Add(TextObject(201, "Ann")).Bytes();
  // The artist has the highest id of the albums and artists, 2021, and so decides that the next
  // new one gets 2022.
  const std::string artist = RecordBytes("mhii", 80).I32(12, 1).I32(16, 2021).Add(TextObject(300, "Ann")).Bytes();
  return {DataSet(1, tracks), DataSet(2, List("mhlp", {master, mix})), DataSet(3, List("mhlp", {master})),
          DataSet(4, List("mhla", {album})), DataSet(8, List("mhli", {artist}))};
}

// The playlists of the database with the persistent id, in walk order.
std::vector<CITunesPlaylist*> PlaylistsOf(CITunesCDB& database, long long pid) {
  // Playlists marked deleted are returned too, so tests can look at their marks. The pointers
  // belong to the database and must not outlive it.
  std::vector<CITunesPlaylist*> found;
  for (const auto& set : database.m_vecChildren) {
    // The type check is what makes the cast below valid: in sets 2 and 3 the first child is the
    // playlist list, and its children are playlists.
    if (set->GetChildType() != 2 && set->GetChildType() != 3)
      continue;
    for (const auto& playlist : set->m_vecChildren.at(0)->m_vecChildren) {
      auto* item = static_cast<CITunesPlaylist*>(playlist.get());
      if (item->Playlist()->PlaylistPID == pid)
        found.push_back(item);
    }
  }
  return found;
}

// A database read by a fresh device object.
struct Tavro_ReadBack {
  // Declared before the database, which gets its address; members are destroyed in reverse order,
  // so the device outlives the database. Being separate, it also starts with its own id counters.
  CIOSDevice device{nullptr};
  CITunesCDB database{&device};
};

// Writes the database to a file and reads it back; false when either fails.
bool ReadBack(CITunesCDB& written, const ItdbFiles& files, Tavro_ReadBack& back) {
  const std::string path = files.Path("saved.db");
  if (!written.WriteFile(path))
    return false;
  // Parses the file anew instead of looking at the written tree, so it sees what was really
  // stored: elements marked deleted are gone here.
  CBinaryReader reader;
  reader.LoadFile(path);
  return back.database.Read(reader);
}

class Operations : public ::testing::Test {
 protected:
  // ASSERT needs a void function and leaves just this one: when the read fails, the calling test
  // is marked failed but still runs on.
  void Load(const std::vector<std::string>& sets) {
    CBinaryReader reader;
    reader.LoadFile(files.Put("db.bin", Database(244, sets, true)));
    ASSERT_TRUE(database.Read(reader));
  }
  std::vector<CITunesPlaylist*> Playlists(long long pid) { return PlaylistsOf(database, pid); }
  // Track ids of the entries not marked deleted.
  static std::vector<int> LiveEntries(CITunesPlaylist& playlist) {
    // Keeps the stored order and repeated ids, so a comparison checks position and number of
    // entries as well as which tracks are there.
    std::vector<int> ids;
    for (const auto& entry : playlist.m_vecPlaylistItems) {
      if (!entry->IsDeleted())
        ids.push_back(static_cast<CITunesPlaylistItem&>(*entry).Entry()->TrackID);
    }
    return ids;
  }

  // Must stay above the database, which holds on to its address until it is destroyed.
  CIOSDevice device{nullptr};
  ItdbFiles files;
  CITunesCDB database{&device};
};

TEST_F(Operations, MasterPlaylistIsFoundAndNeverDeleted) {
  Load(FullSets());
  EXPECT_EQ(kMaster, database.GetMainPlaylist());
  EXPECT_FALSE(database.DeletePlayList(kMaster));
  // The master exists in sets 2 and 3, and the refused call must leave both copies unmarked.
  for (CITunesPlaylist* playlist : Playlists(kMaster))
    EXPECT_EQ(Tavro_OperationType_None, playlist->Playlist()->Operator);
  EXPECT_FALSE(database.DeletePlayList(999));
  // Success sets a mark; the playlist stays in the tree, which is why the lookup on the next line
  // still finds it.
  EXPECT_TRUE(database.DeletePlayList(kMix));
  EXPECT_EQ(Tavro_OperationType_Delete, Playlists(kMix).at(0)->Playlist()->Operator);
}

TEST_F(Operations, AddAndRenamePlaylists) {
  Load(FullSets());
  IOSPlaylistInfo* added = nullptr;
  // Hands back the record inside the tree, not a copy, so the new persistent id can be used to
  // look the playlist up.
  ASSERT_TRUE(database.AddPlayList("New", &added));
  ASSERT_NE(nullptr, added);
  EXPECT_EQ(Tavro_OperationType_Add, added->Operator);
  EXPECT_EQ(1u, Playlists(added->PlaylistPID).size());  // in the first playlist set only
  database.UpdatePlaylistName(kMix, "Renamed");
  EXPECT_EQ("Renamed", Playlists(kMix).at(0)->Playlist()->ShowName);
  EXPECT_EQ(Tavro_OperationType_Modify, Playlists(kMix).at(0)->Playlist()->Operator);
}

TEST_F(Operations, TrackGoesIntoEveryPlaylistOfTheMasterAndTheGivenOne) {
  Load(FullSets());
  // -1 names no further playlist: the track goes into both copies of the master and leaves "Mix"
  // as it was. The id 2013 is in no track list here, so the call does not ask for an existing
  // track.
  EXPECT_TRUE(database.InsertTrackToPlayList(2013, -1));
  for (CITunesPlaylist* master : Playlists(kMaster))
    EXPECT_EQ((std::vector<int>{2011, 2012, 2013}), LiveEntries(*master));
  EXPECT_EQ((std::vector<int>{2012, 2011, 2012}), LiveEntries(*Playlists(kMix).at(0)));
  EXPECT_TRUE(database.InsertTrackToPlayList(2014, kMix));
  EXPECT_EQ((std::vector<int>{2012, 2011, 2012, 2014}), LiveEntries(*Playlists(kMix).at(0)));
  // Index 1 is the copy in set 3. It has 2013 from the first call and 2014 from this one, so
  // naming a playlist adds to the masters' entries and does not replace them.
  EXPECT_EQ((std::vector<int>{2011, 2012, 2013, 2014}), LiveEntries(*Playlists(kMaster).at(1)));
}

TEST_F(Operations, WithoutAMasterATrackGoesOnlyWhereNamed) {
  Load(FullSets(false));
  EXPECT_EQ(-1, database.GetMainPlaylist());
  // With no master and no playlist named there is nowhere to put the track, so the call reports
  // false.
  EXPECT_FALSE(database.InsertTrackToPlayList(2013, -1));
  EXPECT_TRUE(database.InsertTrackToPlayList(2013, kMix));
  // The former master is still in the tree under its id, but without the flag it gets no entry.
  EXPECT_EQ((std::vector<int>{2011, 2012}), LiveEntries(*Playlists(kMaster).at(0)));
}

TEST_F(Operations, DeletedTrackTakesEveryEntryOfItAlong) {
  Load(FullSets());
  // An unknown sync id reports false and must leave the entries untouched.
  EXPECT_FALSE(database.DeleteTrackBySyncID(99));
  EXPECT_EQ((std::vector<int>{2012, 2011, 2012}), LiveEntries(*Playlists(kMix).at(0)));
  // Sync id 12 belongs to track 2012. Entries know the track id only, so the call has to go from
  // one to the other and then through the playlists: one entry in each master and two in "Mix".
  ASSERT_TRUE(database.DeleteTrackBySyncID(12));
  for (CITunesPlaylist* master : Playlists(kMaster))
    EXPECT_EQ((std::vector<int>{2011}), LiveEntries(*master));
  EXPECT_EQ((std::vector<int>{2011}), LiveEntries(*Playlists(kMix).at(0)));
  std::list<IOSTrackInfo*> tracks;
  database.GetTrackFromTracklist(tracks);
  ASSERT_EQ(2u, tracks.size());  // the deleted one is listed, marked
  EXPECT_EQ(Tavro_OperationType_Delete, tracks.back()->Operator);
  // Written back, neither the track nor an entry naming it is left.
  Tavro_ReadBack saved;
  // Writing is where marked elements disappear; until then the tree keeps them, as the two listed
  // tracks above show.
  ASSERT_TRUE(ReadBack(database, files, saved));
  std::list<IOSTrackInfo*> left;
  saved.database.GetTrackFromTracklist(left);
  ASSERT_EQ(1u, left.size());
  EXPECT_EQ(2011, left.front()->TrackID);
}

TEST(OperationsMarks, DeletedPlaylistStaysDeletedThroughLaterChanges) {
  const struct {
    // A plain function type lets one loop run three different changes. The ASSERT inside a lambda
    // returns from that lambda alone, so the checks after it still run.
    const char* name;
    std::function<void(CITunesCDB&)> change;
  } rows[] = {
      {"renamed", [](CITunesCDB& db) { db.UpdatePlaylistName(kMix, "Renamed"); }},
      {"one of its tracks deleted", [](CITunesCDB& db) { ASSERT_TRUE(db.DeleteTrackBySyncID(12)); }},
      {"a track added to it", [](CITunesCDB& db) { ASSERT_TRUE(db.InsertTrackToPlayList(2011, kMix)); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Folder, device and database are made inside the loop, so each change starts from an
    // untouched tree.
    ItdbFiles files;
    CIOSDevice device{nullptr};
    CITunesCDB database{&device};
    CBinaryReader reader;
    reader.LoadFile(files.Put("db.bin", Database(244, FullSets(), true)));
    ASSERT_TRUE(database.Read(reader));
    ASSERT_TRUE(database.DeletePlayList(kMix));
    // The change comes after the deletion: renaming normally sets the mark to Modify, and doing so
    // here would bring the playlist back into the file.
    row.change(database);
    Tavro_ReadBack saved;
    ASSERT_TRUE(ReadBack(database, files, saved));
    // Checked after writing, so it also shows that saving leaves the marked playlist and its mark
    // in the tree.
    EXPECT_EQ(Tavro_OperationType_Delete, PlaylistsOf(database, kMix).at(0)->Playlist()->Operator);
    EXPECT_TRUE(PlaylistsOf(saved.database, kMix).empty());
    // Finding both masters proves that the file was read properly and that "Mix" is not missing
    // for lack of any playlists.
    EXPECT_EQ(2u, PlaylistsOf(saved.database, kMaster).size());
  }
}

TEST_F(Operations, AlbumsAndArtistsFoundAndAdded) {
  Load(FullSets());
  IOSAlbumItem* album = nullptr;
  database.GetAlbumItem("Blue", "Ann", &album);
  ASSERT_NE(nullptr, album);
  EXPECT_EQ(2020, album->AlbumID);
  // The pointer still holds the album found before, so null afterwards means that a failed search
  // clears it.
  database.GetAlbumItem("Blue", "Bob", &album);
  EXPECT_EQ(nullptr, album);
  database.InsertAlbumToList("Blue", "Bob", &album);  // the same name with another artist is another album
  ASSERT_NE(nullptr, album);
  // One above the artist's 2021, not above the album's 2020: albums and artists draw their ids
  // from one counter, which is why the artist below gets 2023.
  EXPECT_EQ(2022, album->AlbumID);
  IOSArtistItem* artist = nullptr;
  database.InsertArtistToList("Bob", &artist);
  ASSERT_NE(nullptr, artist);
  EXPECT_EQ(2023, artist->ArtistID);
  std::vector<IOSAlbumItem*> albums;
  std::vector<IOSArtistItem*> artists;
  database.GetAlbumList(albums);
  database.GetArtistList(artists);
  EXPECT_EQ(2u, albums.size());
  EXPECT_EQ(2u, artists.size());
}

TEST_F(Operations, MissingSetsFindNothing) {
  // A database with nothing but an empty track list, so each lookup below has to cope with a set
  // that is not there.
  Load({DataSet(1, List("mhlt", {}))});
  EXPECT_EQ(-1, database.GetMainPlaylist());
  // The address serves as a recognizable value that is neither null nor a real record; the test
  // compares it and does not use what it points to. It shows that a failed AddPlayList leaves the
  // caller's pointer alone.
  IOSPlaylistInfo* untouched = reinterpret_cast<IOSPlaylistInfo*>(&database);
  EXPECT_FALSE(database.AddPlayList("x", &untouched));
  EXPECT_EQ(reinterpret_cast<IOSPlaylistInfo*>(&database), untouched);
  EXPECT_FALSE(database.DeletePlayList(5));
  IOSAlbumItem* album = reinterpret_cast<IOSAlbumItem*>(&database);
  // Leaves the pointer as it was, while the artist call below sets it to null; callers cannot rely
  // on one rule for both.
  database.InsertAlbumToList("a", "b", &album);
  EXPECT_EQ(reinterpret_cast<IOSAlbumItem*>(&database), album);
  IOSArtistItem* artist = reinterpret_cast<IOSArtistItem*>(&database);
  database.InsertArtistToList("b", &artist);
  EXPECT_EQ(nullptr, artist);
  database.GetArtistItem("b", &artist);
  EXPECT_EQ(nullptr, artist);
}

TEST_F(Operations, UncopyableSourceLeavesTheTreeUnchanged) {
  Load(FullSets());
  IOSTrackInfo* track = reinterpret_cast<IOSTrackInfo*>(&database);
  // The source file does not exist, so the copy fails. The pointer starts out non-null to show
  // that it is cleared.
  database.InsertTrack(files.Path("no such file.mp3"), IphoneMediaType_Music, -1, &track);
  EXPECT_EQ(nullptr, track);
  std::list<IOSTrackInfo*> tracks;
  database.GetTrackFromTracklist(tracks);
  EXPECT_EQ(2u, tracks.size());
  // Still the highest id read from the file: a failed insert uses up no track id.
  EXPECT_EQ(2012, device.m_iTunesCDBInfo.m_iMaxTrackID);
}

TEST_F(Operations, VideoWhoseFrameComesOutEmptyLeavesNoCoverFile) {
  const std::string video = files.Path("clip.mp4");
  // Makes a real one-second clip, since the media helper has to recognize it as video; the test
  // needs an ffmpeg on the machine for this.
  ASSERT_EQ(0, std::system(
                   ("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mpeg4 '" + video + "'")
                       .c_str()));
  // The bundle's ffmpeg leaves an empty output and notes its path; the media information helper is the real one.
  const std::string probe = zu::filesystem::bundle_utility::get_resource_path("mediaprobe");
  ASSERT_FALSE(probe.empty());
  const std::string record = files.Path("output.txt");
  // The loop leaves the last argument, the output path, in a variable; the script then creates
  // that file empty and records its path. It ends without an error, so the empty file is the one
  // sign that no frame came out.
  TestBundle bundle("ffmpeg", "for a; do last=$a; done\n: > \"$last\"\nprintf %s \"$last\" > '" + record + "'\n");
  bundle.AddProgram("mediaprobe", "#!/bin/sh\nexec '" + probe + "' \"$@\"\n");
  Load(FullSets());
  IOSTrackInfo* track = nullptr;
  database.InsertTrack(video, IphoneMediaType_Movie, -1, &track);
  ASSERT_NE(nullptr, track);
  EXPECT_EQ("", track->ArtworkFile);
  const std::string output = ItdbFiles::Get(record);
  // Without this the test could pass when ffmpeg was not run at all; the recorded path shows that
  // it was, and the next check that its output has been removed.
  ASSERT_FALSE(output.empty());
  EXPECT_NE(0, access(output.c_str(), F_OK)) << output;
}

TEST_F(Operations, UnreadableFileBecomesATrackWithThreeTexts) {
  Load(FullSets());
  IOSTrackInfo* track = nullptr;
  // Five thousand letters are no media file, so nothing can be read from tags. The title comes
  // from the file name with the last extension cut off, which is why the inner dot of "My.Song"
  // stays.
  database.InsertTrack(files.Put("My.Song.mp3", std::string(5000, 'x')), IphoneMediaType_Music, -1, &track);
  ASSERT_NE(nullptr, track);
  EXPECT_EQ(2013, track->TrackID);
  EXPECT_EQ("My.Song", track->Title);
  EXPECT_EQ("", track->Artist);
  EXPECT_EQ(5000, track->Size);
  // The kind follows from the type passed in, not from the content, which could not be read.
  EXPECT_EQ(IphoneMediaKind_Audio, track->MediaKind);
  EXPECT_EQ(Tavro_OperationType_Add, track->Operator);
  // No album or artist record for empty names; the master playlists got an entry.
  std::vector<IOSAlbumItem*> albums;
  database.GetAlbumList(albums);
  EXPECT_EQ(1u, albums.size());
  for (CITunesPlaylist* master : Playlists(kMaster))
    EXPECT_EQ((std::vector<int>{2011, 2012, 2013}), LiveEntries(*master));
}

TEST_F(Operations, TrackMovesToAnotherDatabaseOfTheDevice) {
  Load(FullSets());
  IOSTrackInfo* added = nullptr;
  database.InsertTrack(files.Put("Moved.mp3", std::string(3000, 'x')), IphoneMediaType_Music, -1, &added);
  ASSERT_NE(nullptr, added);
  ASSERT_EQ(2013, added->TrackID);
  // Copied out now, so that the later comparison with the saved file does not depend on a record
  // that the move may touch.
  const long long syncId = added->SyncID;
  const std::string location = added->Location;
  // The other database was written meanwhile by someone else: it already has a track 2013.
  std::vector<std::string> sets = FullSets();
  // The id 2013 is taken here by a track with another sync id, so the moved track cannot keep its
  // number.
  sets[0] = DataSet(1, List("mhlt", {Track(584, 2011).I64(112, 11).Bytes(), Track(584, 2013).I64(112, 13).Bytes()}));
  // Uses the same device object and therefore the same id counters as the first database.
  CITunesCDB other(&device);
  CBinaryReader reader;
  reader.LoadFile(files.Put("other.bin", Database(244, sets, true)));
  ASSERT_TRUE(other.Read(reader));
  // Checks beforehand that the sync id is unknown here, so finding it later is the work of
  // AdoptTrack.
  EXPECT_FALSE(other.FindTrack(syncId));
  EXPECT_FALSE(other.AdoptTrack(other.m_vecChildren.front(), -1));  // a data set is no track
  ASSERT_TRUE(other.AdoptTrack(database.FindTrack(syncId), -1));
  const std::string path = files.Path("moved.db");
  ASSERT_TRUE(other.WriteFile(path));
  CITunesCDB saved(&device);
  CBinaryReader again;
  again.LoadFile(path);
  ASSERT_TRUE(saved.Read(again));
  std::list<IOSTrackInfo*> tracks;
  saved.GetTrackFromTracklist(tracks);
  ASSERT_EQ(3u, tracks.size());
  // The new track is expected at the end of the list. Sync id and location must survive the move,
  // because they tie the record to the file already copied; the track id alone may change.
  const IOSTrackInfo& moved = *tracks.back();
  EXPECT_EQ(syncId, moved.SyncID);
  EXPECT_EQ(location, moved.Location);
  EXPECT_EQ(2014, moved.TrackID);  // 2013 was taken
  std::vector<CITunesPlaylist*> masters;
  for (const auto& set : saved.m_vecChildren) {
    if (set->GetChildType() == 2 || set->GetChildType() == 3)
      masters.push_back(static_cast<CITunesPlaylist*>(set->m_vecChildren.at(0)->m_vecChildren.at(0).get()));
  }
  ASSERT_EQ(2u, masters.size());
  // The new entries must carry 2014: with the old number they would point at the other database's
  // own track 2013.
  for (CITunesPlaylist* master : masters)
    EXPECT_EQ((std::vector<int>{2011, 2012, 2014}), LiveEntries(*master));
}

}  // namespace
