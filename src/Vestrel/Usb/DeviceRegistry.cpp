// The registry of seen USB devices.
#include "Vestrel/Usb/DeviceRegistry.h"

#include <map>
#include <mutex>

#include "Vestrel/Usb/MessageWindow.h"

namespace {

// Holds plain pointers, so an item must be taken out before its owner destroys it. The ordered map
// gives CreateFilteredList its key order.
std::map<std::string, _DeviceItem_t*> deviceMap;

// Returns the lock already held. The mutex is not recursive, so no function here may be called by
// code that holds the watcher's lock.
std::unique_lock<std::mutex> InterLock() { return std::unique_lock<std::mutex>(CMessageWindow::Lock()); }

}  // namespace

void AddItemToList(const char* path, _DeviceItem_t* item) {
  if (!path || !item)
    return;
  item->SetKey(path);
  auto guard = InterLock();
  deviceMap.emplace(path, item);
}

void RemoveItemFromList(_DeviceItem_t* item) {
  if (!item)
    return;
  auto guard = InterLock();
  deviceMap.erase(item->GetKey());
}

// The lock ends with the call; the pointer stays usable only as long as the item's owner keeps it.
_DeviceItem_t* GetItemFromList(const char* path) {
  if (!path)
    return nullptr;
  auto guard = InterLock();
  auto it = deviceMap.find(path);
  return it == deviceMap.end() ? nullptr : it->second;
}

bool IsItemAlreadyStored(const char* path) { return GetItemFromList(path) != nullptr; }

std::unique_ptr<ListResultItem_t> CopyElement(const _DeviceItem_t* item) {
  if (!item)
    return nullptr;
  return std::unique_ptr<ListResultItem_t>(new ListResultItem_t(*item));
}

// For example, vendor 7 with product 0 copies every item of vendor 7, while vendor 0 with product
// 5 copies nothing. The copies are independent of the registry and stay valid after an item is
// removed.
void CreateFilteredList(std::vector<std::unique_ptr<ListResultItem_t>>& list, uint32_t vendorId, uint32_t productId) {
  if (vendorId == 0 && productId != 0)
    return;
  auto guard = InterLock();
  for (const auto& entry : deviceMap) {
    const _DeviceItem_t* item = entry.second;
    if ((vendorId == 0 || item->VendorID == vendorId) && (productId == 0 || item->ProductID == productId))
      list.push_back(CopyElement(item));
  }
}
