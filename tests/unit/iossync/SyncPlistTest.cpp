// The Sync plists from models made here: track, album, artist, playlist and ringtone operations by mark, the
// database information, anchors, and the signer's files and failures.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <boost/make_shared.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "ItdbFixture.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "Kelvoro/KelvoroModule.h"
#include "Kelvoro/MobileExportFun.h"
#include "RecordBytes.h"
#include "TestBundle.h"

namespace {

// The map is ordered, so walking a dictionary visits its keys alphabetically, and the tests can
// compare whole key sets.
typedef std::map<std::string, CVariant> Dict;
typedef std::vector<CVariant> Items;

// Follows the pointer without looking at the type, so the value must hold a dictionary. The
// reference points into the value and lasts no longer than it does.
const Dict& D(const CVariant& value) { return *value.GetP<Dict>(); }
// Anything that is not an array reads as an empty list, so a size assertion fails cleanly where
// nothing was generated. It also means that emptiness alone does not prove an array is there.
const Items& A(const CVariant& value) {
  // Static because a reference to it is returned.
  static const Items none;
  return value.m_vType == VariantType_Array ? *value.GetP<Items>() : none;
}
std::set<std::string> Keys(const CVariant& value) {
  std::set<std::string> keys;
  for (const auto& entry : D(value))
    keys.insert(entry.first);
  return keys;
}
// A missing key makes at() throw, which fails the test instead of passing as 0. ToInt hides the
// stored width, so tests that care about the width check m_vType as well.
long long Int(const CVariant& dict, const std::string& key) { return D(dict).at(key).ToInt(); }
std::string Text(const CVariant& dict, const std::string& key) { return D(dict).at(key).Get(); }

// Each test marks records in two models, the parsed database and the media library, and then asks
// the device's sync object for operations. Albums, artists and ringtones are taken from the
// database, tracks and playlists from the library.
class SyncPlist : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CMobileExportFun::get_instance()->Init(); }
  // The work directory is moved to the test's own files, the same place where SetSetting writes
  // Tavro.ini, so a test's settings do not reach another test.
  void SetUp() override {
    m_previousWorkDir = _AtlModuleIOS.m_strWorkDir;
    _AtlModuleIOS.m_strWorkDir = files.Path("");
    // Three tracks with ids 2011 to 2013 and the persistent ids 21, 22 and 23 at offset 112. The
    // ringtone test expects these numbers again as "pid".
    const std::string tracks =
        List("mhlt", {Track(584, 2011).I64(112, 21).Bytes(), Track(584, 2012).I64(112, 22).Bytes(),
                      Track(584, 2013).I64(112, 23).Bytes()});
    CBinaryReader reader;
    reader.LoadFile(files.Put(
        "db.bin",
        Database(244, {DataSet(1, tracks), DataSet(4, List("mhla", {})), DataSet(8, List("mhli", {}))}, true)));
    // A failed read ends SetUp here, and gtest then skips the test body but still runs TearDown.
    ASSERT_TRUE(database.Read(reader));
    sync().SetiTunesCDB(&database, &library);
  }
  // Undoes what outlives the fixture: the signer's time limit is static and the work directory is
  // global. Reset comes before the members are destroyed, because library and database go before
  // the device whose sync object was given their addresses.
  void TearDown() override {
    CIOSSync::s_nSignerLimitMs = 30000;
    sync().Reset();
    _AtlModuleIOS.m_strWorkDir = m_previousWorkDir;
  }
  CIOSSync& sync() { return device.MediaSync(); }

  // Inserting gives the album a generated id and the Add mark, so both are overwritten afterwards
  // through the pointer into the database's own record. The id is decimal text here and becomes a
  // 64-bit integer in the plist.
  IOSAlbumItem* AddAlbum(const std::string& name, const std::string& artist, const std::string& id,
                         Tavro_OperationType mark) {
    IOSAlbumItem* album = nullptr;
    database.InsertAlbumToList(name, artist, &album);
    album->ID = id;
    album->Operator = mark;
    return album;
  }
  // Works like AddAlbum, except that an artist's persistent id is held as a number.
  IOSArtistItem* AddArtist(const std::string& name, long long pid, Tavro_OperationType mark) {
    IOSArtistItem* artist = nullptr;
    database.InsertArtistToList(name, &artist);
    artist->ArtistPID = pid;
    artist->Operator = mark;
    return artist;
  }
  // Puts the track into the library alone, not into the database. The map owns it, so the returned
  // reference holds until the entry is replaced: a second call with the same syncId would leave
  // the first reference dangling.
  IOSTrackInfo& AddTrack(long long syncId, Tavro_OperationType mark, IphoneMediaType type = IphoneMediaType_Music) {
    auto track = boost::make_shared<IOSTrackInfo>();
    track->SyncID = syncId;
    track->Operator = mark;
    track->MediaType = type;
    library.m_mapTrackBySyncID[syncId] = track;
    return *track;
  }
  // The pointers lead to the database's own tracks, so a change made through them is seen by the
  // next GenRingtoneInfo. The copy into a vector is there for indexing.
  std::vector<IOSTrackInfo*> DatabaseTracks() {
    std::list<IOSTrackInfo*> tracks;
    database.GetTrackFromTracklist(tracks);
    return {tracks.begin(), tracks.end()};
  }
  // The file is written whole with a single setting. An empty line leaves just the section header,
  // which brings back the bundle's own signer.
  void SetSetting(const std::string& line) { files.Put("Tavro.ini", "[Tavro]\n" + line + "\n"); }
  // Anchors are kept as text; GenCigPlist turns them into the revision and the hexadecimal file
  // names.
  void SetAnchors(const std::string& media, const std::string& ringtone) {
    sync().m_ATHostMessage.m_strMediaAnchor = media;
    sync().m_ATHostMessage.m_strRingtoneAnchor = ringtone;
  }
  // The upload map's device paths to the plists read back (the signature as its bytes in "signature").
  std::map<std::string, CVariant> Uploads() {
    std::map<std::string, CVariant> out;
    for (const auto& upload : sync().m_mapUpload) {
      CVariant plist;
      // The length test guards the subtraction, which would wrap round for a path shorter than
      // four characters. A signature is raw bytes and would not parse as a plist.
      if (upload.second.size() > 4 && upload.second.substr(upload.second.size() - 4) == ".cig")
        plist = CVariant(ItdbFiles::Get(upload.first));
      else
        CCoreFoundation::ManagedPropertyListFromXMLData(upload.first, &plist);
      out[upload.second] = plist;
    }
    return out;
  }

  // The order of these members matters: database takes the address of device, so device must be
  // built first and destroyed later.
  ItdbFiles files;
  CIOSDevice device{nullptr};
  CITunesCDB database{&device};
  CMediaLibrary library{nullptr};
  std::string m_previousWorkDir;
};

// Five tracks give three operations in the order of their keys: -5 is inserted, 7 updated and 8
// deleted. Track 9 has no mark and track 10 carries the value 4, and neither gives an operation.
TEST_F(SyncPlist, TracksByMarkInSyncIdOrder) {
  IOSTrackInfo& added = AddTrack(-5, Tavro_OperationType_Add);
  added.Title = "Song";
  added.Artist = "Ann";
  added.Album = "Blue";
  added.AlbumArtist = "Ann B";
  added.Comment = "c";
  added.Composer = "d";
  added.Genre = "Pop";
  added.Description = "MPEG Audio";
  added.BitRate = 128;
  added.SampleRate = 44100;
  added.Duration = 1234;
  added.TrackNumber = 3;
  added.TrackCount = 9;
  added.Year = 2001;
  added.DiscNumber = 1;
  added.DiscCount = 2;
  added.ArtworkID = 101;
  // Neither record is marked, yet both still supply their ids to the track's item. The album is
  // filed under "Ann", the track's Artist; an exact lookup by its AlbumArtist "Ann B" would miss
  // it.
  AddAlbum("Blue", "Ann", "-777", Tavro_OperationType_None);
  AddArtist("Ann", -888, Tavro_OperationType_None);
  AddTrack(7, Tavro_OperationType_Modify).Title = "Changed";
  AddTrack(8, Tavro_OperationType_Delete);
  AddTrack(9, Tavro_OperationType_None);
  AddTrack(10, static_cast<Tavro_OperationType>(4));
  CVariant operations;
  sync().GenItemInfo(operations);
  // An assertion rather than an expectation, because the indexing below would run past the end of
  // a shorter list.
  ASSERT_EQ(A(operations).size(), 3u);
  const CVariant& insert = A(operations)[0];
  EXPECT_EQ(Keys(insert),
            (std::set<std::string>{"avformat_info", "item", "item_stats", "location", "operation", "pid"}));
  EXPECT_EQ(Text(insert, "operation"), "insert_track");
  EXPECT_EQ(D(insert).at("pid").m_vType, VariantType_Int64);
  EXPECT_EQ(Int(insert, "pid"), -5);
  EXPECT_EQ(Text(D(insert).at("location"), "kind"), "MPEG Audio");
  const CVariant& item = D(insert).at("item");
  // Comparing the whole key set catches a surplus key as well as a missing one.
  EXPECT_EQ(Keys(item), (std::set<std::string>{"album", "album_artist", "album_pid", "artist", "artist_pid",
                                               "artwork_cache_id", "comment", "composer", "date_created", "description",
                                               "genre", "title", "track_count", "track_number", "year", "total_time_ms",
                                               "disc_count", "disc_number", "is_song"}));
  EXPECT_EQ(Int(item, "album_pid"), -777);
  EXPECT_EQ(Int(item, "artist_pid"), -888);
  EXPECT_EQ(Text(item, "description"), "MPEG Audio");
  EXPECT_EQ(D(item).at("date_created").m_vType, VariantType_Date);
  const std::pair<const char*, long long> numbers[] = {
      {"artwork_cache_id", 101}, {"track_count", 9}, {"track_number", 3}, {"year", 2001},
      {"total_time_ms", 1234},   {"disc_count", 2},  {"disc_number", 1},  {"is_song", 1}};
  for (const auto& number : numbers) {
    // The type is checked apart from the number, since ToInt would give the same result for a
    // wider integer.
    EXPECT_EQ(D(item).at(number.first).m_vType, VariantType_Int32) << number.first;
    EXPECT_EQ(Int(item, number.first), number.second) << number.first;
  }
  const CVariant& format = D(insert).at("avformat_info");
  EXPECT_EQ(Int(format, "audio_format"), 301);
  EXPECT_EQ(Int(format, "bit_rate"), 128);
  EXPECT_EQ(Int(format, "sample_rate"), 44100);
  const CVariant& stats = D(insert).at("item_stats");
  EXPECT_EQ(Keys(stats), (std::set<std::string>{"has_been_played", "play_count_recent", "play_count_user",
                                                "skip_count_recent", "skip_count_user"}));
  for (const auto& stat : D(stats))
    EXPECT_EQ(stat.second.ToInt(), 0);
  const CVariant& update = A(operations)[1];
  // An update repeats the item but leaves out location, format and play statistics, so the zero
  // counts written at insertion are not sent again for a track already there.
  EXPECT_EQ(Keys(update), (std::set<std::string>{"item", "operation", "pid"}));
  EXPECT_EQ(Text(update, "operation"), "update_track");
  EXPECT_EQ(Text(D(update).at("item"), "title"), "Changed");
  EXPECT_EQ(Int(update, "pid"), 7);
  const CVariant& remove = A(operations)[2];
  EXPECT_EQ(Keys(remove), (std::set<std::string>{"operation", "pid"}));
  EXPECT_EQ(Text(remove, "operation"), "delete_track");
  EXPECT_EQ(Int(remove, "pid"), 8);
}

// A track with nothing but its id, mark and type. Texts that are empty, the unset artwork id and
// the ids of records that were not found drop out, while the other numbers stay even when unset.
// The "kind" in location is the exception among the texts: it is written empty.
TEST_F(SyncPlist, EmptyTextsAndNoMatchingRecordsLeaveTheirKeysOut) {
  AddTrack(1, Tavro_OperationType_Add);
  CVariant operations;
  sync().GenItemInfo(operations);
  ASSERT_EQ(A(operations).size(), 1u);
  EXPECT_EQ(Keys(D(A(operations)[0]).at("item")),
            (std::set<std::string>{"date_created", "track_count", "track_number", "year", "total_time_ms", "disc_count",
                                   "disc_number", "is_song"}));
  EXPECT_EQ(Text(D(A(operations)[0]).at("location"), "kind"), "");
}

// The four audio types give 301 and the rest 502, including books, ringtones and the value 0, so
// 502 is what a type outside the audio group falls to. A type can set two flags, as VideoPodcast
// does, or none, as PDF does.
TEST_F(SyncPlist, EveryMediaTypeGivesItsFlagsAndAudioFormat) {
  const struct {
    IphoneMediaType type;
    std::set<std::string> flags;
    int format;
  } rows[] = {
      {IphoneMediaType_AudioBook, {"is_audio_book"}, 301},
      {IphoneMediaType_Podcast, {"is_podcast"}, 301},
      {IphoneMediaType_Music, {"is_song"}, 301},
      {IphoneMediaType_iTunesUAudio, {"is_itunes_u"}, 301},
      {IphoneMediaType_VideoPodcast, {"is_podcast", "is_movie"}, 502},
      {IphoneMediaType_TVShow, {"is_tv_show"}, 502},
      {IphoneMediaType_MusicVideo, {"is_movie", "is_music_video"}, 502},
      {IphoneMediaType_Movie, {"is_movie"}, 502},
      {IphoneMediaType_iTunesU, {"is_itunes_u", "is_movie"}, 502},
      {IphoneMediaType_HomeVideo, {"is_home_video"}, 502},
      {IphoneMediaType_Ringtone, {"is_ringtone"}, 502},
      {IphoneMediaType_EPUB, {"is_book"}, 502},
      {IphoneMediaType_PDF, {}, 502},
      {static_cast<IphoneMediaType>(0), {}, 502},
  };
  for (const auto& row : rows) {
    // Names the row in a failure message, as the same checks run for each one.
    SCOPED_TRACE(row.type);
    IOSTrackInfo track;
    track.MediaType = row.type;
    CVariant item, format;
    sync().GetItemInfo(&track, item);
    sync().GetAvformatInfo(&track, format);
    std::set<std::string> flags;
    for (const auto& entry : D(item)) {
      // Collects the keys that begin with "is_" whatever they are, so an unexpected flag fails the
      // comparison too. A flag that does not apply must be absent, not 0.
      if (entry.first.compare(0, 3, "is_") == 0) {
        flags.insert(entry.first);
        EXPECT_EQ(entry.second.ToInt(), 1);
      }
    }
    EXPECT_EQ(flags, row.flags);
    EXPECT_EQ(Int(format, "audio_format"), row.format);
  }
}

// Without the library the track and playlist generators add nothing, while album, artist and
// ringtone operations still come from the database.
TEST_F(SyncPlist, NoMediaLibraryModelGivesNoTrackOrPlaylistOperations) {
  AddTrack(1, Tavro_OperationType_Add);
  // The playlist and the track are both marked for insertion, so the missing operations can come
  // from nothing but the missing model.
  library.m_mapPlaylist[5] = boost::make_shared<IOSPlaylistInfo>();
  library.m_mapPlaylist[5]->Operator = Tavro_OperationType_Add;
  AddAlbum("Blue", "Ann", "11", Tavro_OperationType_Add);
  AddArtist("Ann", 12, Tavro_OperationType_Add);
  DatabaseTracks()[0]->MediaKind = IphoneMediaKind_Ringtone;
  DatabaseTracks()[0]->Operator = Tavro_OperationType_Delete;
  sync().SetiTunesCDB(&database, nullptr);
  CVariant media, ringtones;
  sync().GenItemInfo(media);
  sync().GenPlaylist(media);
  // The value stays untyped: the generators do not leave an empty array behind. GenAlbumInfo then
  // starts the array in the same value and puts its two operations there.
  EXPECT_EQ(media.m_vType, VariantType_Empty);
  sync().GenAlbumInfo(media);
  sync().GenRingtoneInfo(ringtones);
  ASSERT_EQ(A(media).size(), 2u);
  EXPECT_EQ(Text(A(media)[0], "operation"), "insert_album");
  ASSERT_EQ(A(ringtones).size(), 1u);
  EXPECT_EQ(Text(A(ringtones)[0], "operation"), "delete_track");
}

// Seven records give four operations. "Zed" is inserted first but still follows the albums, which
// shows the grouping. Unlike tracks, a modified album or artist gives no operation at all.
TEST_F(SyncPlist, AlbumsThenArtistsByMark) {
  AddArtist("Zed", 31, Tavro_OperationType_Add);
  AddAlbum("Blue", "Ann", "-21", Tavro_OperationType_Add);
  AddAlbum("Red", "Ann", "22", Tavro_OperationType_Delete);
  AddAlbum("Green", "Ann", "23", Tavro_OperationType_Modify);
  AddAlbum("Grey", "Ann", "24", Tavro_OperationType_None);
  AddArtist("Bob", 32, Tavro_OperationType_Delete);
  AddArtist("Cy", 33, Tavro_OperationType_Modify);
  CVariant operations;
  sync().GenAlbumInfo(operations);
  ASSERT_EQ(A(operations).size(), 4u);
  const CVariant& album = A(operations)[0];
  EXPECT_EQ(Text(album, "operation"), "insert_album");
  EXPECT_EQ(Int(album, "pid"), -21);
  EXPECT_EQ(D(album).at("pid").m_vType, VariantType_Int64);
  EXPECT_EQ(Text(D(album).at("album"), "name"), "Blue");
  EXPECT_EQ(D(D(album).at("album")).at("kind").m_vType, VariantType_Int32);
  EXPECT_EQ(Int(D(album).at("album"), "kind"), 2);
  EXPECT_EQ(Keys(A(operations)[1]), (std::set<std::string>{"operation", "pid"}));
  EXPECT_EQ(Text(A(operations)[1], "operation"), "delete_album");
  EXPECT_EQ(Int(A(operations)[1], "pid"), 22);
  EXPECT_EQ(Text(A(operations)[2], "operation"), "insert_artist");
  EXPECT_EQ(Text(D(A(operations)[2]).at("artist"), "name"), "Zed");
  EXPECT_EQ(Int(A(operations)[2], "pid"), 31);
  EXPECT_EQ(Text(A(operations)[3], "operation"), "delete_artist");
  EXPECT_EQ(Int(A(operations)[3], "pid"), 32);
}

// The library's map is ordered by key, so the operations follow -3, 4, 5 and 7, while 6 has no
// mark and is skipped.
TEST_F(SyncPlist, PlaylistsByMarkWithTheirMembersSyncIds) {
  const struct {
    long long pid;
    Tavro_OperationType mark;
  } playlists[] = {{-3, Tavro_OperationType_Modify},
                   {4, Tavro_OperationType_Add},
                   {5, Tavro_OperationType_Delete},
                   {6, Tavro_OperationType_None},
                   {7, Tavro_OperationType_Add}};
  for (const auto& row : playlists) {
    auto playlist = boost::make_shared<IOSPlaylistInfo>();
    playlist->PlaylistPID = row.pid;
    playlist->Operator = row.mark;
    playlist->ShowName = "List " + std::to_string(row.pid);
    library.m_mapPlaylist[row.pid] = playlist;
  }
  // Members are stored as persistent ids and written as sync ids. For playlist -3, 102 gives 1002,
  // 999 is unknown and dropped, 100 gives 1000, 103 maps to 0 and is dropped, and 101 gives -1001.
  // The stored order is kept, and a negative sync id is valid.
  library.m_mapPIDToSyncID = {{100, 1000}, {101, -1001}, {102, 1002}, {103, 0}};
  library.m_mapPlaylistItems[-3] = {102, 999, 100, 103, 101};
  // Neither member is known, so nothing remains of this list. Playlist 7 has no entry here at all,
  // and both must still be written with an empty array.
  library.m_mapPlaylistItems[4] = {998, 997};
  CVariant operations;
  sync().GenPlaylist(operations);
  ASSERT_EQ(A(operations).size(), 4u);
  const CVariant& update = A(operations)[0];
  EXPECT_EQ(Keys(update),
            (std::set<std::string>{"container", "container_ui", "item_to_container", "operation", "pid"}));
  EXPECT_EQ(Text(update, "operation"), "update_playlist");
  EXPECT_EQ(Int(update, "pid"), -3);
  const CVariant& container = D(update).at("container");
  EXPECT_EQ(Text(container, "name"), "List -3");
  EXPECT_EQ(D(container).at("date_created").m_vType, VariantType_Date);
  // Both dates come from one value, for an update as well, so they are compared exactly.
  EXPECT_EQ(D(container).at("date_created").Get<double>(), D(container).at("date_modified").Get<double>());
  const CVariant& ui = D(update).at("container_ui");
  EXPECT_EQ(Int(ui, "has_been_shuffled"), 0);
  EXPECT_EQ(Int(ui, "is_reversed"), 0);
  EXPECT_EQ(Int(ui, "play_order"), 1);
  EXPECT_EQ(Int(ui, "shuffle_items"), 0);
  std::vector<long long> members;
  for (const CVariant& member : A(D(update).at("item_to_container"))) {
    EXPECT_EQ(member.m_vType, VariantType_Int64);
    members.push_back(member.ToInt());
  }
  EXPECT_EQ(members, (std::vector<long long>{1002, 1000, -1001}));
  EXPECT_EQ(Text(A(operations)[1], "operation"), "insert_playlist");
  // The type is checked before the emptiness because A() also returns an empty list for a value
  // that is no array.
  EXPECT_EQ(D(A(operations)[1]).at("item_to_container").m_vType, VariantType_Array);
  EXPECT_TRUE(A(D(A(operations)[1]).at("item_to_container")).empty());
  EXPECT_EQ(Keys(A(operations)[2]), (std::set<std::string>{"operation", "pid"}));
  EXPECT_EQ(Text(A(operations)[2], "operation"), "delete_playlist");
  EXPECT_EQ(Text(A(operations)[3], "operation"), "insert_playlist");
  EXPECT_TRUE(A(D(A(operations)[3]).at("item_to_container")).empty());
}

// MediaKind alone decides what counts as a ringtone. All three tracks get the ringtone type, but
// the second is given the audio kind, which leaves the tracks with ids 21 and 23.
TEST_F(SyncPlist, RingtonesByMediaKindOnlyWithDistinctGuids) {
  std::vector<IOSTrackInfo*> tracks = DatabaseTracks();
  ASSERT_EQ(tracks.size(), 3u);
  for (IOSTrackInfo* track : tracks) {
    track->MediaKind = IphoneMediaKind_Ringtone;
    track->MediaType = IphoneMediaType_Ringtone;
    track->Operator = Tavro_OperationType_Add;
    track->Description = "Ringtone";
  }
  tracks[1]->MediaKind = IphoneMediaKind_Audio;                     // a ringtone type of another kind
  AddTrack(50, Tavro_OperationType_Add, IphoneMediaType_Ringtone);  // only the database's tracks count
  CVariant operations;
  sync().GenRingtoneInfo(operations);
  ASSERT_EQ(A(operations).size(), 2u);
  std::set<std::string> guids;
  for (const CVariant& operation : A(operations)) {
    EXPECT_EQ(Keys(operation), (std::set<std::string>{"avformat_info", "item", "item_stats", "location",
                                                      "ringtone_info", "operation", "pid"}));
    EXPECT_EQ(Text(operation, "operation"), "insert_track");
    EXPECT_EQ(Int(D(operation).at("avformat_info"), "audio_format"), 502);
    EXPECT_EQ(Int(D(operation).at("item"), "is_ringtone"), 1);
    EXPECT_EQ(Text(D(operation).at("location"), "kind"), "Ringtone");
    const std::string guid = Text(D(operation).at("ringtone_info"), "guid");
    // Sixteen uppercase hexadecimal digits. The guids are gathered in a set, so two equal ones
    // would leave it with one entry.
    EXPECT_EQ(guid.size(), 16u);
    EXPECT_EQ(guid.find_first_not_of("0123456789ABCDEF"), std::string::npos) << guid;
    guids.insert(guid);
  }
  EXPECT_EQ(guids.size(), 2u);
  EXPECT_EQ(Int(A(operations)[0], "pid"), 21);
  EXPECT_EQ(Int(A(operations)[1], "pid"), 23);
  // With the first track modified and the third unmarked, one operation is left. The second still
  // carries the Add mark but is not of the ringtone kind. The update has no "ringtone_info", so an
  // existing ringtone is not given another guid.
  tracks[0]->Operator = Tavro_OperationType_Modify;
  tracks[2]->Operator = Tavro_OperationType_None;
  CVariant changed;
  sync().GenRingtoneInfo(changed);
  ASSERT_EQ(A(changed).size(), 1u);
  EXPECT_EQ(Keys(A(changed)[0]), (std::set<std::string>{"item", "operation", "pid"}));
  EXPECT_EQ(Text(A(changed)[0], "operation"), "update_track");
}

// The values are picked to show a lost width or sign: -9000000000 cut to 32 bits would become
// -410065408, and -2 read as unsigned 16 bits would be 65534.
TEST_F(SyncPlist, DatabaseInformationKeepsItsWidths) {
  database.m_sAudioLanguage = -2;
  database.m_sSubtitleLanguage = 25;
  database.m_llPersistentID = -9000000000LL;
  // The main playlist's id is taken from the device's information, not from the database object.
  device.m_iTunesCDBInfo.m_llMainPlaylistPID = 77;
  CVariant operation;
  sync().GenDBInfo(operation);
  EXPECT_EQ(Text(operation, "operation"), "update_db_info");
  EXPECT_EQ(Int(operation, "pid"), -9000000000LL);
  const CVariant& info = D(operation).at("db_info");
  EXPECT_EQ(D(info).at("audio_language").m_vType, VariantType_Int16);
  EXPECT_EQ(Int(info, "audio_language"), -2);
  EXPECT_EQ(D(info).at("subtitle_language").m_vType, VariantType_Int16);
  EXPECT_EQ(Int(info, "subtitle_language"), 25);
  EXPECT_EQ(D(info).at("primary_container_pid").m_vType, VariantType_Int64);
  EXPECT_EQ(Int(info, "primary_container_pid"), 77);
}

// The signer lies at a path with spaces, quotes and "$"; it notes its arguments one a line, then runs the body.
std::string StubSigner(ItdbFiles& files, const std::string& body) {
  const std::string dir = files.Path("sign 'a' \"b\" $HOME");
  // The result is ignored because a test may call this repeatedly; the directory then exists
  // already and the script is simply overwritten.
  mkdir(dir.c_str(), 0700);
  const std::string path = dir + "/tollund";
  const std::string notes = files.Path("notes");
  // The shell repeats the format for each argument, giving four lines: the count and three
  // arguments. The quotes keep an empty argument as a blank line. The notes are written before the
  // body runs, so they survive a body that fails or is stopped. The stream is a temporary and
  // closes at the end of this statement, before the script can be run.
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" \"$2\" \"$3\" > '" << notes << "'\n" << body << "\n";
  chmod(path.c_str(), 0700);
  return path;
}

// Blank lines are kept, so an empty argument still has its place. Empty text gives no lines, which
// is how a signer that did not run is recognised.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST_F(SyncPlist, AnchorsNameTheFilesAndOneTimestampServesBoth) {
  // The body writes 32 "0" characters to its third argument, the same length as the real signer's
  // hash.
  const std::string signer = StubSigner(files, "printf '%032d' 0 > \"$3\"");
  SetSetting(std::string(CIOSSync::kSignerSetting) + "=" + signer);
  // Anchors are read as decimal: "10" gives revision 10 and the name 0000000A. Empty text and
  // "abc" give 0, although "abc" would be valid hexadecimal. 4294967295 becomes FFFFFFFF, so the
  // full unsigned 32-bit range must fit.
  const struct {
    std::string media, ringtone;
    int revision;
    std::string mediaName, ringtoneName;
  } rows[] = {{"10", "abc", 10, "0000000A", "00000000"},
              {"", "4294967295", 0, "00000000", "FFFFFFFF"},
              {"abc", "7", 0, "00000000", "00000007"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.media);
    // Each row starts a new session; the models are handed over again after the reset.
    sync().Reset();
    sync().SetiTunesCDB(&database, &library);
    SetAnchors(row.media, row.ringtone);
    ASSERT_EQ(sync().GenCigPlist(), 0);
    auto uploads = Uploads();
    const std::string media = "/iTunes_Control/Sync/Media/Sync_" + row.mediaName + ".plist";
    const std::string ringtone = "/iTunes_Control/Ringtones/Sync/Sync_" + row.ringtoneName + ".plist";
    // The media plist, its signature and the ringtone plist. The ringtone plist has no signature
    // of its own.
    ASSERT_EQ(uploads.size(), 3u);
    // The names are counted first because operator[] would quietly add an empty value for a
    // missing one, and D() would then follow a pointer to no dictionary.
    ASSERT_EQ(uploads.count(media), 1u);
    ASSERT_EQ(uploads.count(ringtone), 1u);
    EXPECT_EQ(uploads[media + ".cig"].Get(), std::string(32, '0'));
    EXPECT_EQ(Int(uploads[media], "revision"), row.revision);
    // No pending change: the database information alone, and no ringtone operations.
    ASSERT_EQ(A(D(uploads[media]).at("operations")).size(), 1u);
    EXPECT_EQ(Text(A(D(uploads[media]).at("operations"))[0], "operation"), "update_db_info");
    EXPECT_EQ(Keys(uploads[ringtone]), (std::set<std::string>{"revision", "timestamp"}));
    EXPECT_EQ(D(uploads[media]).at("timestamp").m_vType, VariantType_Date);
    // Compared exactly, as one moment is used for both files; two separate readings of the clock
    // could differ.
    EXPECT_EQ(D(uploads[media]).at("timestamp").Get<double>(), D(uploads[ringtone]).at("timestamp").Get<double>());
  }
  // The files go with the session's reset.
  std::vector<std::string> paths;
  // The local paths are copied out first so that the files can still be looked for after the
  // reset.
  for (const auto& upload : sync().m_mapUpload)
    paths.push_back(upload.first);
  sync().Reset();
  for (const std::string& path : paths)
    EXPECT_NE(access(path.c_str(), F_OK), 0) << path;
}

// The written text is searched instead of the parsed value, because parsing could hide the form of
// the number. As an unsigned 64-bit integer, -42 would appear as 18446744073709551574.
TEST_F(SyncPlist, NegativeSyncIdIsWrittenNegative) {
  const std::string signer = StubSigner(files, "printf '%032d' 0 > \"$3\"");
  SetSetting(std::string(CIOSSync::kSignerSetting) + "=" + signer);
  AddTrack(-42, Tavro_OperationType_Delete);
  ASSERT_EQ(sync().GenCigPlist(), 0);
  std::string media;
  for (const auto& upload : sync().m_mapUpload) {
    if (upload.second == "/iTunes_Control/Sync/Media/Sync_00000000.plist")
      media = ItdbFiles::Get(upload.first);
  }
  EXPECT_NE(media.find("<integer>-42</integer>"), std::string::npos) << media;
}

// The signer's own path has spaces, quotes and a "$", so a command line split or expanded by a
// shell would not reach it. The count must be 3 although the first argument is empty.
TEST_F(SyncPlist, SignerGetsEachPathAsOneArgument) {
  const std::string signer = StubSigner(files, "printf '%032d' 0 > \"$3\"");
  SetSetting(std::string(CIOSSync::kSignerSetting) + "=" + signer);
  ASSERT_EQ(sync().GenCigPlist(), 0);
  const std::vector<std::string> args = Lines(ItdbFiles::Get(files.Path("notes")));
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "3");
  EXPECT_EQ(args[1], "");  // no Grappa file was received
  // The upload map is keyed by local path, so the two local files are found through their device
  // paths.
  std::string media, signature;
  for (const auto& upload : sync().m_mapUpload) {
    if (upload.second == "/iTunes_Control/Sync/Media/Sync_00000000.plist")
      media = upload.first;
    if (upload.second == "/iTunes_Control/Sync/Media/Sync_00000000.plist.cig")
      signature = upload.first;
  }
  EXPECT_EQ(args[2], media);
  EXPECT_EQ(args[3], signature);
}

TEST_F(SyncPlist, EverySignerFailureGives4003WithNothingQueuedAndNoFileLeft) {
  // Shortened so that the script sleeping five seconds overruns it without holding up the tests.
  // TearDown puts the usual limit back.
  CIOSSync::s_nSignerLimitMs = 1000;
  // Each row breaks one condition and keeps the others. The failing exit and the sleeper write a
  // full 32 bytes first, so the signature's length cannot be what rejects them. The group-writable
  // script would succeed if it were run.
  const struct {
    const char* what;
    std::string body;
    mode_t mode;
  } rows[] = {{"exit 1", "printf '%032d' 0 > \"$3\"; exit 1", 0700},
              {"writes nothing", "exit 0", 0700},
              {"writes 5 bytes", "printf 12345 > \"$3\"", 0700},
              {"sleeps past the limit", "printf '%032d' 0 > \"$3\"; sleep 5", 0700},
              {"group-writable", "printf '%032d' 0 > \"$3\"", 0770}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string signer = StubSigner(files, row.body);
    chmod(signer.c_str(), row.mode);
    // Notes left by the row before would make a signer that was not run look as if it had been.
    std::remove(files.Path("notes").c_str());
    SetSetting(std::string(CIOSSync::kSignerSetting) + "=" + signer);
    EXPECT_EQ(sync().GenCigPlist(), CIOSSync::kSyncPlistFailed);
    EXPECT_TRUE(sync().m_mapUpload.empty());
    const std::vector<std::string> args = Lines(ItdbFiles::Get(files.Path("notes")));
    if (row.mode == 0770) {
      EXPECT_TRUE(args.empty());  // not run
      continue;
    }
    ASSERT_EQ(args.size(), 4u);
    // The upload map is empty after a failure, so the signer's notes are the one place that still
    // tells where the plist and the signature were.
    EXPECT_NE(access(args[2].c_str(), F_OK), 0);
    EXPECT_NE(access(args[3].c_str(), F_OK), 0);
  }
  SetSetting(std::string(CIOSSync::kSignerSetting) + "=" + files.Path("none"));
  EXPECT_EQ(sync().GenCigPlist(), CIOSSync::kSyncPlistFailed);
  EXPECT_TRUE(sync().m_mapUpload.empty());
  SetSetting("");
  TestBundle empty;  // the bundle's own signer, here missing
  EXPECT_EQ(sync().GenCigPlist(), CIOSSync::kSyncPlistFailed);
  EXPECT_TRUE(sync().m_mapUpload.empty());
}

// Runs the real script directly first, to compare its output with OpenSSL's, and then through
// GenCigPlist, which finds it in the bundle.
TEST_F(SyncPlist, BundleSignerMakesTheKeyedHashOfThePlist) {
  TestBundle bundle;
  const std::string tollund = bundle.resources() + "/tollund";
  std::ofstream(tollund) << ItdbFiles::Get(TAVRO_TOLLUND);
  chmod(tollund.c_str(), 0700);
  const std::string grappa = files.Put("grappa", "phone grappa bytes");
  const std::string plist = files.Put("plist", "<plist>x</plist>");
  const std::string signature = files.Put("sig", "");
  // The command goes through a shell, so each path is put in single quotes.
  ASSERT_EQ(system(("'" + tollund + "' '" + grappa + "' '" + plist + "' '" + signature + "'").c_str()), 0);
  unsigned char expected[32];
  unsigned int length = 0;
  // The Grappa file's 18 bytes are the key and the plist's 16 bytes the message. Both lengths are
  // written out by hand and must change together with the texts above.
  HMAC(EVP_sha256(), "phone grappa bytes", 18, reinterpret_cast<const unsigned char*>("<plist>x</plist>"), 16, expected,
       &length);
  EXPECT_EQ(ItdbFiles::Get(signature), std::string(reinterpret_cast<char*>(expected), 32));
  // An empty key path, a plist that does not exist and a missing third argument must each end in a
  // failing exit status, since that is how GenCigPlist learns of them.
  EXPECT_NE(system(("'" + tollund + "' '' '" + plist + "' '" + signature + "' 2>/dev/null").c_str()), 0);
  EXPECT_NE(
      system(
          ("'" + tollund + "' '" + grappa + "' '" + files.Path("none") + "' '" + signature + "' 2>/dev/null").c_str()),
      0);
  EXPECT_NE(system(("'" + tollund + "' '" + grappa + "' 2>/dev/null").c_str()), 0);
  // Found in the bundle's Resources; without a Grappa file of the phone it has no key.
  EXPECT_EQ(sync().GenCigPlist(), CIOSSync::kSyncPlistFailed);
  // The stub ignores its key argument. Success now shows that the bundle's program was found and
  // that the failure just before came from the signer itself.
  bundle.AddProgram("tollund", "#!/bin/sh\nprintf '%032d' 0 > \"$3\"\n");
  EXPECT_EQ(sync().GenCigPlist(), 0);
  EXPECT_EQ(sync().m_mapUpload.size(), 3u);
}

}  // namespace
