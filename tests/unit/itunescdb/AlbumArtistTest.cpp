// Album and artist records: ids and the shared counter, persistent ids, exact-name lookups, insertions.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesAlbumArtist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "RecordBytes.h"

namespace {

// An empty name or artist leaves out its data object, and the count at offset 12 follows: "Blue"
// without an artist has a count of 1. The two numbers must agree for the record to be well formed.
std::string Album(int id, long long pid, const std::string& name, const std::string& artist) {
  RecordBytes album("mhia", 88);
  if (!name.empty())
    album.Add(TextObject(200, name));
  if (!artist.empty())
    album.Add(TextObject(201, artist));
  return album.I32(12, (name.empty() ? 0 : 1) + (artist.empty() ? 0 : 1))
      .I32(16, id)
      .I64(20, pid)
      .I32(28, 2)
      .I64(32, 9)
      .Bytes();
}

std::string Artist(int id, long long pid, const std::string& name) {
  return RecordBytes("mhii", 80).I32(12, 1).I32(16, id).I64(20, pid).I32(28, 2).Add(TextObject(300, name)).Bytes();
}

// Read parses one data set at a time and keeps each of them, so albums and artists can be read
// through the same device and used side by side.
class AlbumArtist : public ::testing::Test {
 protected:
  // Reads the set; the list in it.
  CBaseDatabaseElement& Read(int type, const std::string& body) {
    bytes = DataSet(type, body);
    boost::shared_ptr<CITunesMHSD> set(new CITunesMHSD(&device));
    // An expectation, because gtest's fatal assertions cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(files.ReadFrom(bytes, *set));
    // Keeps the set alive for the rest of the test, as the returned reference points into it.
    sets.push_back(set);
    return *set->m_vecChildren.at(0);
  }

  CIOSDevice device{nullptr};
  ItdbFiles files;
  std::string bytes;
  std::vector<boost::shared_ptr<CITunesMHSD>> sets;
};

TEST_F(AlbumArtist, ReadRecordsAndWriteThemBack) {
  auto& albums = static_cast<CITunesAlbumList&>(Read(4, List("mhla", {Album(2050, -7, "Blue", "Ann")})));
  const IOSAlbumItem& album = *static_cast<CITunesAlbumItem&>(*albums.m_vecChildren[0]).Album();
  EXPECT_EQ(2050, album.AlbumID);
  EXPECT_EQ("-7", album.ID);  // a negative persistent id passes through its decimal text
  EXPECT_EQ("Blue", album.ShowName);
  EXPECT_EQ("Ann", album.AlbumArtist);
  EXPECT_EQ(2, album.ItemType);
  EXPECT_EQ(9, album.SecondPID);
  // The comparison has to come before the next Read, which replaces bytes and adds another set at
  // the back. Hexadecimal text makes a difference readable.
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*sets.back())));
  auto& artists = static_cast<CITunesArtistList&>(Read(8, List("mhli", {Artist(3000, 44, "Ann")})));
  const IOSArtistItem& artist = *static_cast<CITunesArtistItem&>(*artists.m_vecChildren[0]).Artist();
  EXPECT_EQ(3000, artist.ArtistID);
  EXPECT_EQ(44, artist.ArtistPID);
  EXPECT_EQ("Ann", artist.ShowName);
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*sets.back())));
}

// Albums and artists draw from one counter, which stands at the highest id read from either: after
// 2050 and 3000 the new album gets 3001 and the new artist 3002.
TEST_F(AlbumArtist, NewIdsFollowTheHighestOfBoth) {
  auto& albums = static_cast<CITunesAlbumList&>(Read(4, List("mhla", {Album(2050, 1, "Blue", "Ann")})));
  auto& artists = static_cast<CITunesArtistList&>(Read(8, List("mhli", {Artist(3000, 2, "Ann")})));
  IOSAlbumItem* album = nullptr;
  IOSArtistItem* artist = nullptr;
  albums.InsertAlbumToList("Green", "Bob", &album);
  EXPECT_TRUE(artists.InsertArtistToList("Bob", &artist));
  ASSERT_TRUE(album && artist);
  EXPECT_EQ(3001, album->AlbumID);
  EXPECT_EQ(3002, artist->ArtistID);
  EXPECT_EQ(Tavro_OperationType_Add, album->Operator);
  EXPECT_EQ(Tavro_OperationType_Add, artist->Operator);
  EXPECT_EQ(2, album->ItemType);
  EXPECT_NE("", album->ID);
}

TEST_F(AlbumArtist, FirstIdOfAnEmptyDatabaseIs2011) {
  auto& albums = static_cast<CITunesAlbumList&>(Read(4, List("mhla", {})));
  IOSAlbumItem* album = nullptr;
  albums.InsertAlbumToList("Blue", "", &album);
  ASSERT_NE(nullptr, album);
  EXPECT_EQ(2011, album->AlbumID);
}

// The three albums differ by letter case or by a missing artist, so a loose comparison would stop
// at 2011 or 2012 instead of reaching 2013.
TEST_F(AlbumArtist, LookupsCompareExactNames) {
  auto& albums = static_cast<CITunesAlbumList&>(Read(
      4, List("mhla", {Album(2011, 1, "blue", "Ann"), Album(2012, 2, "Blue", ""), Album(2013, 3, "Blue", "Ann")})));
  IOSAlbumItem* found = nullptr;
  ASSERT_TRUE(albums.GetAlbumItem("Blue", "Ann", &found));
  EXPECT_EQ(2013, found->AlbumID);
  ASSERT_TRUE(albums.GetAlbumItem("Blue", "", &found));
  EXPECT_EQ(2012, found->AlbumID);
  // A recognisable address that is not an album and is not followed. It shows that a failed lookup
  // leaves the caller's pointer as it was.
  IOSAlbumItem* untouched = reinterpret_cast<IOSAlbumItem*>(&albums);
  EXPECT_FALSE(albums.GetAlbumItem("Blue ", "Ann", &untouched));
  EXPECT_FALSE(albums.GetAlbumItem("BLUE", "Ann", &untouched));
  EXPECT_EQ(reinterpret_cast<IOSAlbumItem*>(&albums), untouched);
  auto& artists = static_cast<CITunesArtistList&>(Read(8, List("mhli", {Artist(2014, 4, "Ann")})));
  IOSArtistItem* artist = nullptr;
  EXPECT_FALSE(artists.GetArtistItem("ann", &artist));
  EXPECT_FALSE(artists.GetArtistItem("", &artist));
  EXPECT_TRUE(artists.GetArtistItem("Ann", &artist));
}

// An empty artist is stored as no object at all, not as an object with empty text. The lookup
// treats the missing object as an empty artist, so "Ann" does not match.
TEST_F(AlbumArtist, AlbumWithoutArtistHasNoArtistObjectAndIsFoundOnlyWithAnEmptyArtist) {
  auto& albums = static_cast<CITunesAlbumList&>(Read(4, List("mhla", {})));
  IOSAlbumItem* album = nullptr;
  albums.InsertAlbumToList("Solo", "", &album);
  auto& added = static_cast<CITunesAlbumItem&>(*albums.m_vecChildren.back());
  ASSERT_EQ(1u, added.m_vecChildren.size());
  EXPECT_EQ(200, static_cast<CMHODString&>(*added.m_vecChildren[0]).m_iMhodType);
  IOSAlbumItem* found = nullptr;
  EXPECT_TRUE(albums.GetAlbumItem("Solo", "", &found));
  EXPECT_FALSE(albums.GetAlbumItem("Solo", "Ann", &found));
  // Both names empty: no data objects at all.
  albums.InsertAlbumToList("", "", &album);
  EXPECT_TRUE(albums.m_vecChildren.back()->m_vecChildren.empty());
}

// The new album takes id 2014, one above the highest read, and must be written after the three
// stored ones with the list's count raised to 4.
TEST_F(AlbumArtist, ExtendedListWritesTheNewCountAndOrder) {
  const std::vector<std::string> stored = {Album(2011, -1, "A", "X"), Album(2012, -2, "B", "Y"),
                                           Album(2013, -3, "C", "Z")};
  auto& albums = static_cast<CITunesAlbumList&>(Read(4, List("mhla", stored)));
  IOSAlbumItem* album = nullptr;
  albums.InsertAlbumToList("D", "W", &album);
  // The generated persistent id cannot be foreseen, so a fixed one replaces it before the bytes
  // are compared.
  album->ID = "-4";
  const std::string added = Album(2014, -4, "D", "W");
  std::string expected = DataSet(4, List("mhla", {stored[0], stored[1], stored[2], added}));
  // The new album carries a zero SecondPID where the hand-made ones carry 9.
  expected.replace(expected.size() - added.size() + 32, 8, std::string(8, '\0'));
  EXPECT_EQ(ToHex(expected), ToHex(files.Written(*sets.back())));
}

}  // namespace
