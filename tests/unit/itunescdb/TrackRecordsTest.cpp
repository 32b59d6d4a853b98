// Track records: header fields, header sizes around the artwork id, kept data objects, deletion, counters.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesTrackList.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "RecordBytes.h"

namespace {

// Reads hand-built track sets into CITunesMHSD, checks the resulting IOSTrackInfo records and
// compares what is written back with the source bytes. ReadTrackSet keeps its input in bytes, so a
// test can patch a few known offsets and expect the rest to come back unchanged. The set, its list
// and its tracks share the fixture's device, whose counters rise as records are read. Tests that
// depend on a counter's start therefore need a device nothing else has read into.
class TrackRecords : public ::testing::Test {
 protected:
  // Reads the track set made of the tracks; null when it fails.
  boost::shared_ptr<CITunesMHSD> ReadTrackSet(const std::vector<std::string>& tracks) {
    bytes = DataSet(1, List("mhlt", tracks));
    boost::shared_ptr<CITunesMHSD> set(new CITunesMHSD(&device));
    if (!files.ReadFrom(bytes, *set))
      return boost::shared_ptr<CITunesMHSD>();
    return set;
  }
  // The cast is unchecked and the first child must exist, so call this only on a set that was read
  // successfully.
  static CITunesTrackList& Tracks(CITunesMHSD& set) { return static_cast<CITunesTrackList&>(*set.m_vecChildren[0]); }
  static IOSTrackInfo& TrackAt(CITunesMHSD& set, size_t i) {
    return *static_cast<CITunesTrackItem&>(*Tracks(set).m_vecChildren[i]).Track();
  }

  CIOSDevice device{nullptr};
  ItdbFiles files;
  std::string bytes;
};

TEST_F(TrackRecords, HeaderFieldsAndTextsAreRead) {
  // Both times lie above 2147483647, so reading them as signed 32-bit numbers would fail the
  // checks below, while -42 at 112 needs a signed 64-bit read. The data objects map by type: 1 is
  // the title, 2 the location, 4 the artist and 22 the album artist.
  const std::string track = Track(584, 5000,
                                  {TextObject(1, "Song"), TextObject(2, ":iTunes_Control:Music:F01:ABCD.mp3"),
                                   TextObject(4, "Ann"), TextObject(22, "Band")})
                                .I32(20, 1)
                                .I32(32, 3600000000u)
                                .I32(36, 1234567)
                                .I32(40, 200000)
                                .I32(52, 1999)
                                .I32(104, 3600000100u)
                                .I64(112, -42)
                                .I16(122, 128)
                                .I64(168, 0x1122334455667788)
                                .I32(208, 2)
                                .I16(256, 1)
                                .Bytes();
  auto set = ReadTrackSet({track});
  ASSERT_TRUE(set);
  const IOSTrackInfo& info = TrackAt(*set, 0);
  EXPECT_EQ(5000, info.TrackID);
  EXPECT_EQ(3600000000u, info.ModifyTime);
  EXPECT_EQ(3600000100u, info.AddTime);
  EXPECT_EQ(1234567, info.Size);
  EXPECT_EQ(200000, info.Duration);
  EXPECT_EQ(1999, info.Year);
  EXPECT_EQ(-42, info.SyncID);
  EXPECT_EQ(128, info.BPM);
  EXPECT_EQ(0x1122334455667788, info.ItemPID);
  EXPECT_EQ(IphoneMediaKind_Movie, info.MediaKind);
  EXPECT_EQ(IphoneMediaType_Movie, info.MediaType);
  EXPECT_EQ("Song", info.Title);
  EXPECT_EQ(":iTunes_Control:Music:F01:ABCD.mp3", info.Location);
  EXPECT_EQ("Ann", info.Artist);
  EXPECT_EQ("Band", info.AlbumArtist);
  // The highest track id raises the counter, so the next new track gets 5001.
  EXPECT_EQ(5000, device.m_iTunesCDBInfo.m_iMaxTrackID);
  // Comparing the whole set also covers header values that have no expectation of their own; hex
  // keeps a mismatch readable.
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*set)));
}

// The counter starts at 2010 and moves only for a higher id, so 7 and 2009 leave it alone, where
// 5000 in the test above replaced it.
TEST_F(TrackRecords, TrackIdsBelowTheStartLeaveTheCounter) {
  ASSERT_TRUE(ReadTrackSet({Track(584, 7).Bytes(), Track(584, 2009).Bytes()}));
  EXPECT_EQ(2010, device.m_iTunesCDBInfo.m_iMaxTrackID);
}

TEST_F(TrackRecords, ArtworkIdOnlyWhenTheHeaderHoldsIt) {
  // The artwork id takes four bytes at 352, so a header has to reach 356 to hold it; one of 354
  // bytes has only half. Without an id the counter keeps its start of 100, and with one it rises
  // to 120.
  struct {
    int headSize;
    unsigned artworkId;  // what the record says after reading
    int hasArtwork;
    int counter;
  } rows[] = {{352, 0, 0, 100}, {354, 0, 0, 100}, {356, 120, 1, 120}, {584, 120, 1, 120}};
  for (const auto& row : rows) {
    // A new device for each row, because a counter raised to 120 by one row would still be there
    // in the next.
    CIOSDevice fresh(nullptr);
    RecordBytes track = Track(row.headSize, 2011);
    // 120 at 352 where the header holds it; for 352 and 354 these bytes belong to the data objects or the
    // header's last two bytes, so the track gets none there.
    if (row.headSize >= 356)
      track.I32(352, 120);
    else if (row.headSize == 354)
      track.I16(352, 120);
    const std::string stored = DataSet(1, List("mhlt", {track.Bytes()}));
    CITunesMHSD set(&fresh);
    ASSERT_TRUE(files.ReadFrom(stored, set)) << row.headSize;
    const IOSTrackInfo& info = *static_cast<CITunesTrackItem&>(*set.m_vecChildren[0]->m_vecChildren[0]).Track();
    EXPECT_EQ(row.artworkId, info.ArtworkID) << row.headSize;
    EXPECT_EQ(row.hasArtwork, info.HasArtwork) << row.headSize;
    EXPECT_EQ(row.counter, fresh.m_iTunesCDBInfo.m_iMaxArtworkID) << row.headSize;
    // Written back the same, but for HasArtwork forced to 1 beside the artwork id.
    std::string expected = stored;
    // The offset adds the data set header (16), the track list header (12) and the field's place
    // in the track header (164), which gives byte 192 of the set.
    if (row.hasArtwork)
      expected[16 + 12 + 164] = 1;
    EXPECT_EQ(ToHex(expected), ToHex(files.Written(set))) << row.headSize;
  }
}

TEST_F(TrackRecords, StoredAddTimeZeroIsWrittenAsTheModifyTime) {
  auto set = ReadTrackSet({Track(584, 2011).I32(32, 3500000000u).Bytes()});
  ASSERT_TRUE(set);
  EXPECT_EQ(3500000000u, TrackAt(*set, 0).AddTime);
  std::string expected = bytes;
  // With the same 16 + 12 bytes in front, this copies the four bytes of the modify time at 60 over
  // the add time at 132. It is the one place where the output differs from the input.
  expected.replace(16 + 12 + 104, 4, expected.substr(16 + 12 + 32, 4));
  EXPECT_EQ(ToHex(expected), ToHex(files.Written(*set)));
}

TEST_F(TrackRecords, UninterpretedObjectsStayInTheirPlaces) {
  // Types 6 and 52 stand between the title and the album, so a writer that put out known texts
  // first and kept objects afterwards would change the order and fail the byte comparison.
  auto set = ReadTrackSet({Track(584, 2011,
                                 {TextObject(1, "T"), TextObject(6, "MPEG Audio"),
                                  RawObject(52, std::string("\x01\x02\x03\x04\x05", 5)), TextObject(3, "A")})
                               .Bytes()});
  ASSERT_TRUE(set);
  EXPECT_EQ("T", TrackAt(*set, 0).Title);
  EXPECT_EQ("A", TrackAt(*set, 0).Album);
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*set)));
}

TEST_F(TrackRecords, DeletedTrackIsLeftOutOfCountsSizesAndBytes) {
  std::vector<std::string> tracks;
  // Track i gets id 2011 + i and sync id 100 + i, so index 2 has sync id 102 and id 2013, the
  // value the deletion returns.
  for (int i = 0; i < 5; ++i)
    tracks.push_back(
        Track(584, 2011 + i, {TextObject(1, std::string(1, static_cast<char>('a' + i)))}).I64(112, 100 + i).Bytes());
  auto set = ReadTrackSet(tracks);
  ASSERT_TRUE(set);
  const int before = set->GetSectionSize();
  EXPECT_EQ(static_cast<int>(bytes.size()), before);
  EXPECT_EQ(2013, Tracks(*set).DeleteTrackBySyncID(TrackAt(*set, 2).SyncID));
  // The size drops by the whole deleted record, its data objects included, as soon as the track is
  // marked and before anything is written.
  EXPECT_EQ(before - static_cast<int>(tracks[2].size()), set->GetSectionSize());
  tracks.erase(tracks.begin() + 2);
  // The expected set is built from the four remaining tracks, so the list's count and the set's
  // total have to shrink along with the bytes.
  EXPECT_EQ(ToHex(DataSet(1, List("mhlt", tracks))), ToHex(files.Written(*set)));
}

TEST_F(TrackRecords, DeleteByIdAndSyncId) {
  auto set = ReadTrackSet({Track(584, 2011).I64(112, 77).Bytes(), Track(584, 2012).I64(112, 78).Bytes()});
  ASSERT_TRUE(set);
  CITunesTrackList& list = Tracks(*set);
  // The two calls report a miss differently: by sync id the result is the track's id or -1, by id
  // it is a plain bool.
  EXPECT_EQ(-1, list.DeleteTrackBySyncID(79));
  EXPECT_FALSE(list.DeleteTrack(3000));
  EXPECT_EQ(Tavro_OperationType_None, TrackAt(*set, 0).Operator);
  EXPECT_TRUE(list.DeleteTrack(2012));
  // Deleting only marks the record, which stays in the list at its index, so a second call still
  // finds it and succeeds.
  EXPECT_TRUE(list.DeleteTrack(2012));
  EXPECT_EQ(Tavro_OperationType_Delete, TrackAt(*set, 1).Operator);
  EXPECT_EQ(2011, list.DeleteTrackBySyncID(77));
}

TEST_F(TrackRecords, NewTrackDefaults) {
  CITunesTrackItem first(&device), second(&device);
  const IOSTrackInfo& track = *first.Track();
  EXPECT_EQ(584, first.m_iHeadSize);
  EXPECT_EQ(258, first.m_iRequiredHeaderSize);
  EXPECT_EQ("mhit", first.m_strIdentify);
  EXPECT_EQ(1, track.Visible);
  EXPECT_EQ(1, track.Type2);
  EXPECT_EQ(1, track.Flag256);
  // Construction leaves the id at 0, while the sync id is already set and differs between two new
  // items.
  EXPECT_EQ(0, track.TrackID);
  EXPECT_EQ(track.ModifyTime, track.AddTime);
  // Seconds from 1904 to now (no offset known): past 2020, before 2040.
  EXPECT_GT(track.ModifyTime, 3660000000u);
  EXPECT_LT(track.ModifyTime, 4290000000u);
  EXPECT_NE(first.Track()->SyncID, second.Track()->SyncID);
  EXPECT_NE(track.SyncID, track.ItemPID);
  // Written: the 584-byte header (326 zero bytes of tail) and no data objects.
  const std::string written = files.Written(first);
  // Stops the test on a short result, since substr throws when its start lies past the end. The
  // tail is 584 - 258 = 326 bytes.
  ASSERT_EQ(584u, written.size());
  EXPECT_EQ(std::string(326, '\0'), written.substr(258));
}

TEST_F(TrackRecords, MalformedTrackListsFail) {
  const std::string good = Track(584, 2011, {TextObject(1, "T")}).Bytes();
  std::string pastSet = good;
  pastSet[8] = static_cast<char>(pastSet[8] + 1);  // the track's total runs past the data set
  // The track's stored end cuts its data object.
  const std::string objectPastTrack = Track(584, 2011, {TextObject(1, "T")}).I32(8, 584 + 20).Bytes(false);
  // Each row breaks one rule. The count rows build their list by hand, claiming 2 or -1 tracks
  // over a single record. A header of 200 bytes is below the 258 a track requires, the bad tag
  // differs from mhit only in the case of its last letter, and the last row claims 3 objects where
  // there are none.
  const struct {
    const char* name;
    std::string set;
  } rows[] = {
      {"track count above its records", DataSet(1, RecordBytes("mhlt", 12).I32(8, 2).Add(good).Bytes(false))},
      {"negative track count", DataSet(1, RecordBytes("mhlt", 12).I32(8, -1).Add(good).Bytes(false))},
      {"track total past the set", DataSet(1, List("mhlt", {pastSet}))},
      {"data object past the track's end", DataSet(1, List("mhlt", {objectPastTrack}))},
      {"track header below 258", DataSet(1, List("mhlt", {Track(200, 2011).Bytes()}))},
      {"wrong track tag", DataSet(1, List("mhlt", {RecordBytes("mhiT", 584).Bytes()}))},
      {"object count above the objects", DataSet(1, List("mhlt", {Track(584, 2011).I32(12, 3).Bytes()}))},
  };
  for (const auto& row : rows) {
    CITunesMHSD set(&device);
    EXPECT_FALSE(files.ReadFrom(row.set, set)) << row.name;
  }
}

}  // namespace
