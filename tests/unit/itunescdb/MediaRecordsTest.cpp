// Media records: defaults and copies that share nothing with their source.
#include <gtest/gtest.h>

#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"

namespace {

TEST(MediaRecords, NewRecordsHoldZerosAndEmptyTexts) {
  // A local object without an initializer: the zeros checked below have to come from the class
  // itself, because the stack memory may hold anything.
  IOSTrackInfo track;
  EXPECT_EQ(Tavro_OperationType_None, track.Operator);
  // The one field here that does not start at zero, so clearing the whole record after
  // construction would be wrong.
  EXPECT_EQ(1, track.CanDelete);
  EXPECT_EQ(0, track.Exist);
  EXPECT_EQ("", track.Title);
  EXPECT_EQ("", track.Location);
  EXPECT_EQ(0, track.TrackID);
  EXPECT_EQ(0, track.Visible);
  EXPECT_EQ(0, track.Type2);
  EXPECT_EQ(0, track.Flag256);
  EXPECT_EQ(0, track.SyncID);
  EXPECT_EQ(0u, track.ArtworkID);
  // Compared as numbers, since the expected start value is plain zero rather than a named type or
  // kind.
  EXPECT_EQ(0, static_cast<int>(track.MediaType));
  EXPECT_EQ(0, static_cast<int>(track.MediaKind));
  IOSPlaylistInfo playlist;
  EXPECT_EQ(0, playlist.StringMhodCount);
  EXPECT_EQ(0, playlist.PlaylistPID);
  EXPECT_EQ(0, playlist.IsMaster);
  EXPECT_EQ(0, playlist.Hidden);
  IOSAlbumItem album;
  EXPECT_EQ(0, album.ItemType);
  EXPECT_EQ("", album.AlbumArtist);
  IOSArtistItem artist;
  EXPECT_EQ(0, artist.ArtistPID);
  IOSPlaylistItem entry;
  EXPECT_EQ(0, entry.EntryTime);
}

TEST(MediaRecords, TrackCopySharesNothing) {
  IOSTrackInfo source;
  source.Operator = Tavro_OperationType_Add;
  source.Exist = 1;
  source.ID = "7";
  source.Title = "Song";
  source.Location = ":iTunes_Control:Music:F01:ABCD.mp3";
  source.TrackID = 2011;
  // Above 2147483647, the largest signed 32-bit value, so a signed field of that width on the way
  // would change it.
  source.ModifyTime = 4000000000u;
  // This and the BPM below are negative, so a copy through an unsigned or narrower type would be
  // noticed.
  source.SyncID = -5;
  source.BPM = -3;
  source.HasArtwork = 1;
  source.MediaType = IphoneMediaType_Movie;
  source.MediaKind = IphoneMediaKind_Movie;
  source.ArtworkID = 101;
  source.AlbumPID = 99;
  IOSTrackInfo copy;
  // Assigns to a record that already exists, so it is the assignment operator that is tested here
  // and not the copy constructor.
  copy = source;
  // One text is replaced and the other extended in place; if the two records shared storage, the
  // extension in particular would show in the source.
  copy.Title = "Other";
  copy.Location += "x";
  EXPECT_EQ("Song", source.Title);
  EXPECT_EQ(":iTunes_Control:Music:F01:ABCD.mp3", source.Location);
  EXPECT_EQ(Tavro_OperationType_Add, copy.Operator);
  EXPECT_EQ(1, copy.Exist);
  EXPECT_EQ("7", copy.ID);
  EXPECT_EQ(2011, copy.TrackID);
  EXPECT_EQ(4000000000u, copy.ModifyTime);
  EXPECT_EQ(-5, copy.SyncID);
  EXPECT_EQ(-3, copy.BPM);
  EXPECT_EQ(1, copy.HasArtwork);
  EXPECT_EQ(IphoneMediaType_Movie, copy.MediaType);
  EXPECT_EQ(IphoneMediaKind_Movie, copy.MediaKind);
  EXPECT_EQ(101u, copy.ArtworkID);
  EXPECT_EQ(99, copy.AlbumPID);
}

TEST(MediaRecords, PlaylistCopySharesNothing) {
  // The fields get differing values where they can, such as 1, 2 and 3 for neighbouring counts and
  // flags, so that most mix-ups between fields would be seen.
  IOSPlaylistInfo source;
  source.Operator = Tavro_OperationType_Modify;
  source.ShowName = "Mix";
  source.CreateTime = 123;
  source.StringMhodCount = 1;
  source.PodcastFlag = 2;
  source.SortOrder = 3;
  source.Hidden = 1;
  source.PlaylistPID = -77;
  source.IsMaster = 1;
  IOSPlaylistInfo copy;
  copy = source;
  // Changed after the assignment: the source must keep "Mix" while the other fields of the copy
  // still match it.
  copy.ShowName = "Other";
  EXPECT_EQ("Mix", source.ShowName);
  EXPECT_EQ(Tavro_OperationType_Modify, copy.Operator);
  EXPECT_EQ(123u, copy.CreateTime);
  EXPECT_EQ(1, copy.StringMhodCount);
  EXPECT_EQ(2, copy.PodcastFlag);
  EXPECT_EQ(3, copy.SortOrder);
  EXPECT_EQ(1, copy.Hidden);
  EXPECT_EQ(-77, copy.PlaylistPID);
  EXPECT_EQ(1, copy.IsMaster);
}

}  // namespace
