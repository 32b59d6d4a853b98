// The registry of USB devices the watcher has seen, keyed by registry path, with lookup and filters.
// Each function holds the watcher's lock while it reads or changes the map.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What the watcher reads for one USB device. Numbers start at 0, texts empty.
struct ListResultItem_t {
  uint32_t LocationID = 0;
  uint32_t VendorID = 0;   // 16-bit value
  uint32_t ProductID = 0;  // 16-bit value
  std::string DeviceName;
  std::string VendorName;
  std::string SerialNumber;
  uint16_t DeviceAddress = 0;
};

// One registry item: the device's values and its registry path.
struct _DeviceItem_t : ListResultItem_t {
  void SetKey(const char* key) { m_strKey = key ? key : ""; }
  const char* GetKey() const { return m_strKey.c_str(); }

 private:
  std::string m_strKey;
};

// Enters the item under the path (the item's key becomes the path). An existing key keeps its item. The map
// does not own the item.
void AddItemToList(const char* path, _DeviceItem_t* item);
void RemoveItemFromList(_DeviceItem_t* item);
_DeviceItem_t* GetItemFromList(const char* path);
bool IsItemAlreadyStored(const char* path);
std::unique_ptr<ListResultItem_t> CopyElement(const _DeviceItem_t* item);
// Appends a copy of every registered item that passes, in key order: both ids non-zero, items with both;
// only the vendor non-zero, that vendor's items; both zero, every item; only the product non-zero, none.
void CreateFilteredList(std::vector<std::unique_ptr<ListResultItem_t>>& list, uint32_t vendorId, uint32_t productId);
