// The photo library without a phone: factory, record defaults, map orders, the listing key, the album fix-up
// and the queries on a filled library.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_8X.h"

namespace {

// Builds libraries through the manager's factory with a null first argument, fills their Items and
// Albums maps by hand and checks what the lookups, orderings, DealPhotoLibrary and Parse make of
// them. Library is a unique_ptr whose deleter gives the object back to DestroyInstance, so it is
// released when its scope ends, also after a failed ASSERT. Make, Item and Album produce the
// objects, and Members turns an album's membership into a list that can be compared. Fields and
// methods used beyond ISqlitePhotoDB are reached by a dynamic_cast to CSqlitePhotoDB_6X, which the
// later schemas must therefore also be.
struct Release {
  void operator()(ISqlitePhotoDB* library) const { CSqlitePhotoDBManager::get_instance()->DestroyInstance(library); }
};
typedef std::unique_ptr<ISqlitePhotoDB, Release> Library;

// A version without a schema gives a null Library; unique_ptr does not call its deleter for null.
Library Make(int version) { return Library(CSqlitePhotoDBManager::get_instance()->CreateInstance(nullptr, version)); }

// Sets the id on the record only; the caller still has to insert it in Items under the same id.
// Fields not set here keep the record's defaults.
boost::shared_ptr<IOSPhotoItem> Item(int id, double created = 0.0) {
  boost::shared_ptr<IOSPhotoItem> item(new IOSPhotoItem);
  item->AssetID = id;
  item->DateCreated = created;
  return item;
}

boost::shared_ptr<IOSPhotoAlbumItem> Album(int id, int kind) {
  boost::shared_ptr<IOSPhotoAlbumItem> album(new IOSPhotoAlbumItem);
  album->AlbumID = id;
  album->Kind = kind;
  return album;
}

// Keeps the map's own iteration order, so comparing the result checks order as well as membership.
// The stored bool is not looked at.
std::vector<int> Members(const IOSPhotoAlbumItem& album) {
  std::vector<int> ids;
  for (const auto& member : album.AssetIDs)
    ids.push_back(member.first);
  return ids;
}

TEST(PhotoLibraryFactory, PicksTheSchemaByVersionInteger) {
  const struct {
    int version;
    const std::type_info* type;
  } rows[] = {
      {599, nullptr},
      {600, &typeid(CSqlitePhotoDB_6X)},
      {699, &typeid(CSqlitePhotoDB_6X)},
      {700, &typeid(CSqlitePhotoDB_7X)},
      {799, &typeid(CSqlitePhotoDB_7X)},
      {800, &typeid(CSqlitePhotoDB_8X)},
      {1011, &typeid(CSqlitePhotoDB_8X)},
      {9310, &typeid(CSqlitePhotoDB_8X)},
  };
  for (const auto& row : rows) {
    Library library = Make(row.version);
    if (row.type == nullptr) {
      EXPECT_EQ(library, nullptr) << row.version;
      // Nothing to dereference here, and the typeid check below needs an object.
      continue;
    }
    ASSERT_NE(library, nullptr) << row.version;
    // Compares the exact dynamic type. A dynamic_cast would not tell the schemas apart, because an
    // 8X library also casts to 6X.
    EXPECT_EQ(typeid(*library), *row.type) << row.version;
  }
  // Library never passes null to its deleter, so the manager's own handling of null has to be
  // called directly.
  CSqlitePhotoDBManager::get_instance()->DestroyInstance(nullptr);
}

TEST(PhotoLibraryRecords, NewRecordsAndLibrariesHoldTheirDefaults) {
  const IOSPhotoItem item;
  EXPECT_EQ(item.MediaType, MediaFileType_Photo);
  EXPECT_EQ(item.Orientation, 1);
  EXPECT_EQ(item.Duration, 0.0);
  EXPECT_FALSE(item.IsBurst);
  EXPECT_FALSE(item.HasLocation);
  EXPECT_EQ(item.Operator, Tavro_OperationType_None);
  // One check for all the integer fields that start at 0; the sum does not tell which one differs
  // when it fails.
  EXPECT_EQ(item.AssetID + item.SavedAssetType + item.AlbumKind + item.ThumbnailIndex + item.TrashedState + item.Width +
                item.Height + item.KindSubtype + item.VisibilityState + item.CameraCaptureDevice + item.Favorite,
            0);
  EXPECT_EQ(item.Size, 0u);
  EXPECT_EQ(item.UUID.m_vType, VariantType_Empty);
  const IOSPhotoAlbumItem album;
  EXPECT_EQ(album.AlbumID + album.Kind, 0);
  EXPECT_TRUE(album.AssetIDs.empty());

  Library library = Make(1030);
  // Version 1030 makes an 8X library, so the cast also proves that it derives from the 6X one,
  // where the loading state is read.
  auto* loaded = dynamic_cast<CSqlitePhotoDB_6X*>(library.get());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->MaxAlbumID, 1);
  EXPECT_EQ(loaded->MaxAssetID, 1);
  EXPECT_EQ(loaded->SyncDirNumber, 100);
  EXPECT_EQ(loaded->LastFileNumber, 1);
  EXPECT_EQ(loaded->HighestFileNumber, 0);
  EXPECT_EQ(loaded->DeviceThumbnailFormat, 0);
  EXPECT_FALSE(loaded->IsLoaded());
  // Only the iOS 8 library reports the scan's highest file number.
  for (int version : {613, 710, 830}) {
    Library other = Make(version);
    dynamic_cast<CSqlitePhotoDB_6X&>(*other).HighestFileNumber = 456;
    EXPECT_EQ(other->GetPhotoLastFileNumber(), version >= 800 ? 456 : 0) << version;
  }
}

TEST(PhotoLibraryRecords, MapsRunInTheirOrders) {
  Library library = Make(830);
  auto album = Album(1, 2);
  // Inserted neither rising nor falling, so neither expected order can come from the order of
  // insertion.
  for (int id : {5, 9, 7}) {
    library->Items[id] = Item(id);
    library->Albums[id] = Album(id, 2);
    album->AssetIDs[id] = true;
  }
  std::vector<int> items, albums;
  for (const auto& entry : library->Items)
    items.push_back(entry.first);
  for (const auto& entry : library->Albums)
    albums.push_back(entry.first);
  EXPECT_EQ(items, (std::vector<int>{9, 7, 5}));
  EXPECT_EQ(albums, (std::vector<int>{5, 7, 9}));
  EXPECT_EQ(Members(*album), (std::vector<int>{9, 7, 5}));

  std::list<IOSPhotoAlbumItem*> listed{nullptr};  // appended to, not emptied
  library->GetPhotoAlbums(listed);
  // The null that was already there plus the three albums. Albums run upwards by id, so 9 comes
  // last.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed.back()->AlbumID, 9);
}

TEST(PhotoLibraryRecords, ListingKeyOrdersBySecondThenAssetId) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double createdA;
    int idA;
    double createdB;
    int idB;
    bool less;
  } rows[] = {
      {100.9, 1, 100.2, 2, true},                                 // one second: the AssetID decides
      {100.2, 2, 100.9, 1, false},     {-0.5, 3, 0.4, 4, true},   // both cut to second 0
      {99.9, 9, 100.0, 1, true},                                  // earlier second first whatever the id
      {std::nan(""), 1, 0.0, 2, true}, {inf, 1, 1e300, 2, true},  // far times are held at the end of the range
      {-inf, 5, 0.0, 1, true},
  };
  for (const auto& row : rows) {
    // The time is set only on the record, the id on both key and record. Example: 100.9 and 100.2
    // are both cut to second 100, so id 1 sorts before id 2; 99.9 is second 99 and sorts before
    // 100.0 although its id is 9.
    PhotoStruct a, b;
    a.AssetID = row.idA;
    a.Item = Item(row.idA, row.createdA);
    b.AssetID = row.idB;
    b.Item = Item(row.idB, row.createdB);
    EXPECT_EQ(a < b, row.less) << row.createdA << " " << row.idA << " / " << row.createdB << " " << row.idB;
  }

  // The listing's map runs newest first, within a second from the highest id down, and holds a record once.
  std::map<PhotoStruct, int, MyCompare2<PhotoStruct>> listing;
  // The cut seconds are 10, 10, 50 and 5, so 3 comes first and 4 last; 1 and 2 share second 10,
  // where the higher id leads. The repeated last pair forms an equal key, and emplace then leaves
  // the map as it is.
  const std::vector<std::pair<int, double>> collected = {{1, 10.2}, {2, 10.9}, {3, 50.0}, {4, 5.0}, {2, 10.9}};
  for (const auto& c : collected) {
    PhotoStruct key;
    key.AssetID = c.first;
    key.Item = Item(c.first, c.second);
    listing.emplace(key, c.first);
  }
  std::vector<int> order;
  for (const auto& entry : listing)
    order.push_back(entry.first.AssetID);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1, 4}));
}

// Kinds 1000, 1504 and 0 count as camera albums, and the lowest album id among them wins. No kind
// goes before another: 12 (kind 1000) beats 20 (1504) in the first row, and 20 (1504) beats 30
// (1000) in the second. Without such an album the answer is -1.
TEST(PhotoLibraryQueries, CameraAlbumIsTheFirstOfItsKinds) {
  const struct {
    std::vector<std::pair<int, int>> albums;  // id, kind
    int camera;
  } rows[] = {
      {{{5, 1550}, {12, 1000}, {20, 1504}}, 12},
      {{{5, 1550}, {20, 1504}, {30, 1000}}, 20},
      {{{5, 2}, {10000, 0}}, 10000},  // the virtual camera roll of iOS 10
      {{{5, 1550}, {6, 2}, {7, 1552}}, -1},
      {{}, -1},
  };
  for (const auto& row : rows) {
    Library library = Make(1030);
    for (const auto& album : row.albums)
      library->Albums[album.first] = Album(album.first, album.second);
    EXPECT_EQ(library->GetCameraPhotoAlbumID(), row.camera);
  }
}

// One item for the fix-up: its fields and the album kind it is expected to join (0: none).
struct FixUpRow {
  int trashed;
  int subtype;
  int saved;
  // Not enough by itself: an item with only this set to 3572 joins nothing, while the row with
  // subtype 2 and saved type 3 joins kind 3572.
  int albumKind;
  int joins;
};

// The order of the rules shows where an item fits two of them: subtype 10 with saved type 256
// joins 1615 while untrashed, but 1552 once trashed.
TEST(PhotoLibraryFixUp, EachItemJoinsTheAlbumOfItsFirstRule) {
  const FixUpRow rows[] = {
      {0, 10, 0, 0, 1615},   {0, 1, 0, 0, 4001},   {0, 101, 0, 0, 10005}, {0, 102, 0, 0, 10004}, {0, 2, 0, 0, 3572},
      {1, 2, 3, 3572, 3572},  // a trashed live photo still joins by its album kind
      {1, 2, 0, 0, 0},       {0, 0, 256, 0, 1552}, {1, 10, 256, 0, 1552},  // trashed screenshot: library
      {0, 10, 256, 0, 1615}, {0, 0, 2, 0, 1602},   {0, 0, 3, 0, 0},       {0, 0, 0, 3572, 0},    {0, 7, 6, 0, 0},
  };
  Library library = Make(1030);
  const int kinds[] = {1552, 1602, 1615, 4001, 3572, 10004, 10005};
  int next = 0;
  // Every target album exists at the same time, with ids 1 to 7, so an item that joins nothing
  // does so by the rules and not for want of an album.
  for (int kind : kinds) {
    ++next;
    library->Albums[next] = Album(next, kind);
  }
  int id = 100;
  for (const auto& row : rows) {
    auto item = Item(++id);
    item->TrashedState = row.trashed;
    item->KindSubtype = row.subtype;
    item->SavedAssetType = row.saved;
    item->AlbumKind = row.albumKind;
    library->Items[id] = item;
  }
  // Both maps have to be filled before this call, which matches the items against the albums
  // present.
  dynamic_cast<CSqlitePhotoDB_6X&>(*library).DealPhotoLibrary();
  // Restarts the count so that the ids 101 upwards meet the same rows as in the filling loop.
  id = 100;
  for (const auto& row : rows) {
    ++id;
    for (const auto& album : library->Albums) {
      const bool member = album.second->AssetIDs.count(id) > 0;
      // Looks at each album, so joining a second one fails too. A row with joins 0 matches no
      // album kind here and must be absent from all of them.
      EXPECT_EQ(member, album.second->Kind == row.joins)
          << "item " << id << " (trashed " << row.trashed << ", subtype " << row.subtype << ", saved " << row.saved
          << ") in album kind " << album.second->Kind;
    }
  }
}

TEST(PhotoLibraryFixUp, LastLibraryAlbumGetsTheFixedUuidAndMembersStayOnce) {
  Library library = Make(1030);
  CVariant own;
  CGUIDHelp::ConvertStringToBinGUID("11111111-2222-3333-4444-555555555555", own);
  // Two albums of the library kind: the later one, 7, takes the fixed UUID and the new members,
  // while 3 keeps its own UUID and its member.
  for (int id : {3, 7}) {
    library->Albums[id] = Album(id, 1552);
    library->Albums[id]->UUID = own;
  }
  library->Albums[3]->AssetIDs[50] = true;  // from the join table
  // Item 8 is a member before the fix-up and also fits the rule for saved type 256, yet must be
  // listed once.
  library->Albums[7]->AssetIDs[8] = true;
  for (int id : {8, 9}) {
    library->Items[id] = Item(id);
    library->Items[id]->SavedAssetType = 256;
  }
  library->Items[10] = Item(10);
  library->Items[10]->KindSubtype = 10;  // a screenshot without a screenshot album joins nothing
  dynamic_cast<CSqlitePhotoDB_6X&>(*library).DealPhotoLibrary();
  EXPECT_EQ(CGUIDHelp::ConvertBinGUIDToString(library->Albums[7]->UUID), "00000000-0000-0000-0000-000000000064");
  EXPECT_EQ(CGUIDHelp::ConvertBinGUIDToString(library->Albums[3]->UUID), "11111111-2222-3333-4444-555555555555");
  EXPECT_EQ(Members(*library->Albums[7]), (std::vector<int>{9, 8}));
  EXPECT_EQ(Members(*library->Albums[3]), (std::vector<int>{50}));

  // Without a library album nothing changes.
  Library bare = Make(613);
  bare->Albums[4] = Album(4, 1550);
  bare->Items[8] = Item(8);
  bare->Items[8]->SavedAssetType = 256;
  dynamic_cast<CSqlitePhotoDB_6X&>(*bare).DealPhotoLibrary();
  EXPECT_TRUE(bare->Albums[4]->AssetIDs.empty());
  EXPECT_EQ(bare->Albums[4]->UUID.m_vType, VariantType_Empty);
}

TEST(PhotoLibraryLoad, WithoutAPhoneTheLoadFailsEmpty) {
  Library library = Make(1030);
  auto& loaded = dynamic_cast<CSqlitePhotoDB_6X&>(*library);
  // Leftovers from before the load: Parse has to drop the item and put MaxAssetID back to 1 even
  // though it then fails.
  library->Items[3] = Item(3);
  loaded.MaxAssetID = 3;
  EXPECT_FALSE(library->Parse());
  EXPECT_TRUE(library->Items.empty());
  EXPECT_TRUE(library->Albums.empty());
  EXPECT_EQ(loaded.MaxAssetID, 1);
  // A new library holds 0 here, so the value is set before the load gives up.
  EXPECT_EQ(loaded.DeviceThumbnailFormat, 5003);
  EXPECT_FALSE(loaded.IsLoaded());
}

}  // namespace
