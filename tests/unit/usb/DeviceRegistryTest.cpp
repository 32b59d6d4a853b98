// The registry of seen USB devices: keys, lookups and the filtered copies.
#include <gtest/gtest.h>

#include <set>

#include "Vestrel/Usb/DeviceRegistry.h"

namespace {

// Drives the registry that maps key texts to USB device items and hands out copies of them. The
// first test takes single items through adding, lookup, removal and copying; the second stores
// four items out of key order and compares filtered lists with the expected location ids. Lookups
// return the very pointer that was added, so the tests own the items and must take them out of the
// registry before destroying them. Entries stored elsewhere are tolerated, because the second test
// measures against a list taken beforehand.
struct Item {
  const char* key;
  uint32_t vendor, product;
};

std::set<uint32_t> Locations(const std::vector<std::unique_ptr<ListResultItem_t>>& list) {
  std::set<uint32_t> out;
  for (const auto& item : list)
    out.insert(item->LocationID);
  return out;
}

}  // namespace

TEST(DeviceRegistry, KeysLookupsAndRemoval) {
  _DeviceItem_t first, second;
  first.LocationID = 1;
  second.LocationID = 2;
  EXPECT_FALSE(IsItemAlreadyStored("/reg/a"));
  AddItemToList("/reg/a", &first);
  AddItemToList("/reg/a", &second);  // the earlier item stays
  EXPECT_STREQ(first.GetKey(), "/reg/a");
  EXPECT_TRUE(IsItemAlreadyStored("/reg/a"));
  EXPECT_EQ(GetItemFromList("/reg/a"), &first);
  EXPECT_EQ(GetItemFromList("/reg/missing"), nullptr);
  // A key of its own makes this removal a miss; under "/reg/a" it would name the entry that holds
  // the first item.
  second.SetKey("/reg/b");
  RemoveItemFromList(&second);  // absent key: nothing happens
  EXPECT_EQ(GetItemFromList("/reg/a"), &first);
  RemoveItemFromList(&first);
  EXPECT_FALSE(IsItemAlreadyStored("/reg/a"));

  _DeviceItem_t full;
  full.LocationID = 0x14100000;
  full.VendorID = 0x18D1;
  full.ProductID = 0x4EE7;
  full.DeviceName = "Pixel";
  full.VendorName = "Google";
  full.SerialNumber = "1A2B";
  full.DeviceAddress = 9;
  std::unique_ptr<ListResultItem_t> copy = CopyElement(&full);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->LocationID, full.LocationID);
  EXPECT_EQ(copy->VendorID, full.VendorID);
  EXPECT_EQ(copy->ProductID, full.ProductID);
  EXPECT_EQ(copy->DeviceName, "Pixel");
  EXPECT_EQ(copy->VendorName, "Google");
  EXPECT_EQ(copy->SerialNumber, "1A2B");
  EXPECT_EQ(copy->DeviceAddress, 9);
}

TEST(DeviceRegistry, FilteredListsCopyTheMatchingItemsInKeyOrder) {
  const Item items[] = {
      {"/f/4", 0x18D1, 0x4EE7}, {"/f/1", 0x18D1, 0x4EE2}, {"/f/3", 0x04E8, 0x6860}, {"/f/2", 0x18D1, 0x4EE7}};
  std::vector<std::unique_ptr<_DeviceItem_t>> stored;
  std::vector<std::unique_ptr<ListResultItem_t>> before;
  // Vendor 0 with product 0 selects the whole registry, so this records what was there before the
  // test adds its four items.
  CreateFilteredList(before, 0, 0);
  for (const Item& i : items) {
    stored.emplace_back(new _DeviceItem_t());
    // The digit at index 3 of the key becomes the location, so "/f/4" gives 4 and a result list
    // shows which keys it came from, and in what order.
    stored.back()->LocationID = static_cast<uint32_t>(i.key[3] - '0');
    stored.back()->VendorID = i.vendor;
    stored.back()->ProductID = i.product;
    AddItemToList(i.key, stored.back().get());
  }
  // Product 0 stands for any product of the given vendor, but vendor 0 with a real product matches
  // nothing. Vendor 0x18D1 with product 0 therefore yields 1, 2, 4, although the items were added
  // as 4, 1, 3, 2.
  const struct {
    uint32_t vendor, product;
    std::vector<uint32_t> locations;  // in key order
  } cases[] = {
      {0x18D1, 0x4EE7, {2, 4}}, {0x18D1, 0, {1, 2, 4}}, {0x04E8, 0x6860, {3}},
      {0x04E8, 0x4EE7, {}},     {0, 0x4EE7, {}},        {0x1234, 0, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<ListResultItem_t>> list;
    list.emplace_back(new ListResultItem_t());  // what the caller had stays first
    CreateFilteredList(list, c.vendor, c.product);
    // Stops the test on a wrong size, since the loop below indexes the list at n + 1, past the
    // caller's own element.
    ASSERT_EQ(list.size(), c.locations.size() + 1) << c.vendor << "/" << c.product;
    for (size_t n = 0; n < c.locations.size(); ++n)
      EXPECT_EQ(list[n + 1]->LocationID, c.locations[n]);
  }
  std::vector<std::unique_ptr<ListResultItem_t>> all;
  CreateFilteredList(all, 0, 0);
  EXPECT_EQ(all.size(), before.size() + 4);
  std::set<uint32_t> expected = Locations(before);
  expected.insert({1, 2, 3, 4});
  EXPECT_EQ(Locations(all), expected);
  for (const auto& item : stored)
    RemoveItemFromList(item.get());
}
