// Playlist records: headers and hidden flags, titles and renames, entries and positions, deletion marks.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "RecordBytes.h"

namespace {

// A playlist with the header size, master flag, persistent id, data objects and entries.
std::string Playlist(int headSize, int master, long long pid, const std::vector<std::string>& objects,
                     const std::vector<std::string>& entries, int hiddenByte = 0) {
  RecordBytes playlist("mhyp", headSize);
  // Both counts come from the vectors, so they agree with the children. A test that needs a wrong
  // count builds its record by hand.
  playlist.I32(12, static_cast<long long>(objects.size()))
      .I32(16, static_cast<long long>(entries.size()))
      .I8(20, master)
      .I32(24, 1500000000)
      .I64(28, pid)
      .I16(40, 1);
  // Written only on request, because headers of 48 and 76 bytes end before offset 76 and the write
  // must stay inside the header.
  if (hiddenByte)
    playlist.I8(76, hiddenByte);
  // The data objects come before the entries, in the order of their two counts.
  for (const std::string& object : objects)
    playlist.Add(object);
  for (const std::string& entry : entries)
    playlist.Add(entry);
  return playlist.Bytes();
}

// An entry of 120 bytes: a 76-byte header with the track id at 24, then the 44-byte position
// object that the 1 at offset 12 counts.
std::string Entry(int trackId, int order) {
  return RecordBytes("mhip", 76).I32(12, 1).I32(24, trackId).Add(OrderObject(order)).Bytes();
}

// Reads playlists built in memory and keeps both the source bytes and the parsed set, so a test
// can change the set and compare what it writes with what was read. A later Read replaces the set,
// so references taken from the earlier one must not be used afterwards.
class PlaylistRecords : public ::testing::Test {
 protected:
  // Wraps the records in a list and a data set before reading them. The check is an EXPECT because
  // gtest's fatal ASSERT needs a function returning void; if the set has no child, at(0) throws.
  // The cast relies on setType being one that holds playlists, 2 or 3 here.
  CITunesPlaylistList& Read(const std::vector<std::string>& playlists, int setType = 2) {
    bytes = DataSet(setType, List("mhlp", playlists));
    set.reset(new CITunesMHSD(&device));
    EXPECT_TRUE(files.ReadFrom(bytes, *set));
    return static_cast<CITunesPlaylistList&>(*set->m_vecChildren.at(0));
  }
  static CITunesPlaylist& At(CITunesPlaylistList& list, size_t i) {
    return static_cast<CITunesPlaylist&>(*list.m_vecChildren.at(i));
  }

  // Declared before the set, which is given its address, so it is destroyed after the set.
  CIOSDevice device{nullptr};
  ItdbFiles files;
  std::string bytes;
  boost::shared_ptr<CITunesMHSD> set;
};

// 48 is the smallest header accepted. The hidden flag sits at offset 76, so a header of 80 bytes
// holds it while one of exactly 76 ends just before it and must read as not hidden.
TEST_F(PlaylistRecords, HeaderSizesAndTheHiddenFlag) {
  CITunesPlaylistList& list =
      Read({Playlist(48, 0, 11, {TextObject(1, "Short")}, {}), Playlist(80, 0, 12, {TextObject(1, "Hidden")}, {}, 1),
            Playlist(76, 0, 13, {TextObject(1, "Cut")}, {})});
  ASSERT_EQ(3u, list.m_vecChildren.size());
  EXPECT_EQ(0, At(list, 0).Playlist()->Hidden);
  EXPECT_EQ(0, At(list, 0).m_iUnusedHeadSize);
  EXPECT_EQ("Short", At(list, 0).Playlist()->ShowName);
  EXPECT_EQ(1, At(list, 1).Playlist()->Hidden);
  EXPECT_EQ(0, At(list, 2).Playlist()->Hidden);
  // Writing an unchanged set must give back the same bytes, short headers included.
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*set)));
}

TEST_F(PlaylistRecords, PlaylistSetOfTypeThreeReadsAsPlaylists) {
  CITunesPlaylistList& list = Read({Playlist(140, 1, 21, {TextObject(1, "Podcasts")}, {Entry(2011, 7)})}, 3);
  EXPECT_EQ(3, set->GetChildType());
  EXPECT_EQ("Podcasts", At(list, 0).Playlist()->ShowName);
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*set)));
}

// The negative id shows that the 64-bit value is read as signed. The master's higher position,
// 500, comes before its 300, so taking the last position read would fail.
TEST_F(PlaylistRecords, MasterPlaylistSetsTheDeviceState) {
  CITunesPlaylistList& list =
      Read({Playlist(140, 0, 31, {TextObject(1, "Mix")}, {Entry(2011, 900)}),
            Playlist(140, 1, -32, {TextObject(1, "Library")}, {Entry(2011, 500), Entry(2012, 300)})});
  EXPECT_EQ(-32, device.m_iTunesCDBInfo.m_llMainPlaylistPID);
  EXPECT_EQ(0, At(list, 1).Playlist()->CanDelete);
  EXPECT_EQ(1, At(list, 0).Playlist()->CanDelete);
  // Only the master playlist's positions count: the next entry anywhere is 501.
  EXPECT_EQ(500, device.m_iTunesCDBInfo.m_iMaxPlaylistOrder);
  At(list, 0).InsertTrackToPlayList(2013);
  int order = 0;
  ASSERT_TRUE(static_cast<CITunesPlaylistItem&>(*At(list, 0).m_vecPlaylistItems.back()).GetOrder(order));
  EXPECT_EQ(501, order);
}

// The master playlist has no entries, so numbering starts from the device's initial state. The
// second insertion gets 3, which shows that inserting also moves the device's highest position on.
TEST_F(PlaylistRecords, FirstPositionOfAFreshDeviceIsTwo) {
  CITunesPlaylistList& list = Read({Playlist(140, 1, 41, {TextObject(1, "Library")}, {})});
  At(list, 0).InsertTrackToPlayList(2011);
  At(list, 0).InsertTrackToPlayList(2011);
  int first = 0, second = 0;
  ASSERT_TRUE(static_cast<CITunesPlaylistItem&>(*At(list, 0).m_vecPlaylistItems[0]).GetOrder(first));
  ASSERT_TRUE(static_cast<CITunesPlaylistItem&>(*At(list, 0).m_vecPlaylistItems[1]).GetOrder(second));
  EXPECT_EQ(2, first);
  EXPECT_EQ(3, second);
  EXPECT_EQ(Tavro_OperationType_Modify, At(list, 0).Playlist()->Operator);
  // The track added twice: the first entry of it is marked, the second stays.
  EXPECT_TRUE(At(list, 0).DeleteTrackFromPlaylist(2011));
  // The deletion mark replaces the addition mark, and the entry stays in the vector, so indexes do
  // not shift.
  EXPECT_EQ(Tavro_OperationType_Delete, At(list, 0).m_vecPlaylistItems[0]->m_pItem->Operator);
  EXPECT_EQ(Tavro_OperationType_Add, At(list, 0).m_vecPlaylistItems[1]->m_pItem->Operator);
  EXPECT_FALSE(At(list, 0).DeleteTrackFromPlaylist(2099));
}

// A deleted entry is only marked in memory; writing skips it and puts the lower count and sizes in
// the headers.
TEST_F(PlaylistRecords, DeletedEntryIsLeftOutAndSizesMatchTheBytes) {
  const std::vector<std::string> entries = {Entry(2011, 2), Entry(2012, 3), Entry(2013, 4)};
  CITunesPlaylistList& list = Read({Playlist(140, 1, 51, {TextObject(1, "Library")}, entries)});
  ASSERT_TRUE(At(list, 0).DeleteTrackFromPlaylist(2012));
  const std::string expected =
      DataSet(2, List("mhlp", {Playlist(140, 1, 51, {TextObject(1, "Library")}, {entries[0], entries[2]})}));
  const std::string written = files.Written(*set);
  EXPECT_EQ(ToHex(expected), ToHex(written));
  // The size must leave out the marked entry too. Here it is 16 + 12 + 140 + 54 + 2 * 120 = 462,
  // where 54 is the title object: 40 bytes and two for each of the 7 letters.
  EXPECT_EQ(static_cast<int>(written.size()), set->GetSectionSize());
}

// Renaming removes the first title object, Old, and appends the new one. Older stays in front, yet
// New still wins when the record is read again, because the last title counts.
TEST_F(PlaylistRecords, RenameMovesTheTitleLast) {
  CITunesPlaylistList& list =
      Read({Playlist(140, 0, 61, {TextObject(1, "Old"), TextObject(1, "Older"), TextObject(5, "x")}, {})});
  CITunesPlaylist& playlist = At(list, 0);
  EXPECT_EQ("Older", playlist.Playlist()->ShowName);  // a later title replaces an earlier one
  EXPECT_TRUE(playlist.UpdatePlaylistName("New"));
  ASSERT_EQ(3u, playlist.m_vecChildren.size());
  EXPECT_EQ("Older", static_cast<CMHODString&>(*playlist.m_vecChildren[0]).GetText());
  EXPECT_EQ(5, static_cast<CMHODString&>(*playlist.m_vecChildren[1]).m_iMhodType);
  EXPECT_EQ("New", static_cast<CMHODString&>(*playlist.m_vecChildren[2]).GetText());
  EXPECT_EQ("New", playlist.Playlist()->ShowName);
  EXPECT_EQ(Tavro_OperationType_Modify, playlist.Playlist()->Operator);
  EXPECT_EQ(1, playlist.Playlist()->StringMhodCount);  // carried, never recounted
}

// An unchanged playlist must keep the mark None, otherwise it would count as modified.
TEST_F(PlaylistRecords, RemovingAMissingAttributeChangesNothing) {
  CITunesPlaylistList& list = Read({Playlist(140, 0, 71, {TextObject(1, "Mix")}, {})});
  At(list, 0).DeletePlaylistAttr(Tavro_MhodType_Comment);
  EXPECT_EQ(Tavro_OperationType_None, At(list, 0).Playlist()->Operator);
  EXPECT_EQ(1u, At(list, 0).m_vecChildren.size());
}

TEST_F(PlaylistRecords, AddedPlaylistIsAbcOf186BytesAndStaysAnAddition) {
  CITunesPlaylistList& list = Read({});
  IOSPlaylistInfo* added = nullptr;
  list.AddPlaylist("abc", &added);
  ASSERT_NE(nullptr, added);
  CITunesPlaylist& playlist = At(list, 0);
  // The caller gets the record held by the list, not a copy, so the later checks through added see
  // every change made to the playlist.
  EXPECT_EQ(added, playlist.Playlist());
  EXPECT_EQ(Tavro_OperationType_Add, added->Operator);
  EXPECT_EQ("abc", added->ShowName);
  EXPECT_EQ(1, added->StringMhodCount);
  EXPECT_EQ(0, added->IsMaster);
  // 140 bytes of header and a title object of 24 + 16 + 3 * 2 = 46 bytes.
  EXPECT_EQ(186, playlist.GetSectionSize());
  const std::string written = files.Written(playlist);
  ASSERT_EQ(186u, written.size());
  // From offset 48 to the end of the 140-byte header nothing is set.
  EXPECT_EQ(std::string(92, '\0'), written.substr(48, 92));
  EXPECT_EQ(Hex("6d686f64 18000000 2e000000 01000000 00000000 00000000 01000000 06000000 00000000 00000000"
                "610062006300"),
            written.substr(140));
  // Renaming and inserting mark a playlist that was read as modified, but must not turn a new one
  // from an addition into a modification.
  playlist.UpdatePlaylistName("abd");
  playlist.InsertTrackToPlayList(2011);
  EXPECT_EQ(Tavro_OperationType_Add, added->Operator);
  // A new entry is 120 bytes: a 76-byte header and a 44-byte position.
  EXPECT_EQ(120, playlist.m_vecPlaylistItems.back()->GetSectionSize());
  EXPECT_EQ(120u, files.Written(*playlist.m_vecPlaylistItems.back()).size());
  // An empty name still gets its title object.
  list.AddPlaylist("", nullptr);
  EXPECT_EQ(1u, At(list, 1).m_vecChildren.size());
}

// A deleted playlist stays in the list with its mark, so deleting 81 again still finds it and
// returns true, while the unknown id 83 returns false. Writing drops it and counts one playlist.
TEST_F(PlaylistRecords, DeletedPlaylistIsLeftOut) {
  const std::string kept = Playlist(140, 0, 82, {TextObject(1, "B")}, {});
  CITunesPlaylistList& list = Read({Playlist(140, 0, 81, {TextObject(1, "A")}, {}), kept});
  EXPECT_FALSE(list.DeletePlaylist(83));
  EXPECT_TRUE(list.DeletePlaylist(81));
  EXPECT_TRUE(list.DeletePlaylist(81));
  EXPECT_EQ(ToHex(DataSet(2, List("mhlp", {kept}))), ToHex(files.Written(*set)));
}

TEST_F(PlaylistRecords, MalformedPlaylistsFail) {
  // Each body breaks one rule inside a well-formed data set. The list with the false count is
  // built without List, which would count its records, and without a total, which would overwrite
  // the count at offset 8.
  const struct {
    const char* name;
    std::string body;
  } rows[] = {
      {"playlist header below 48", List("mhlp", {RecordBytes("mhyp", 44).Bytes()})},
      {"entry count above the entries", List("mhlp", {RecordBytes("mhyp", 140).I32(16, 2).Bytes()})},
      {"playlist count above the playlists", RecordBytes("mhlp", 12).I32(8, 1).Bytes(false)},
      {"entry header below 36", List("mhlp", {Playlist(140, 0, 1, {}, {RecordBytes("mhip", 32).Bytes()})})},
      {"wrong entry tag", List("mhlp", {Playlist(140, 0, 1, {}, {RecordBytes("mhiP", 76).Bytes()})})},
  };
  for (const auto& row : rows) {
    // A new set for each row, so nothing read from one body reaches the next.
    CITunesMHSD bad(&device);
    EXPECT_FALSE(files.ReadFrom(DataSet(2, row.body), bad)) << row.name;
  }
}

}  // namespace
