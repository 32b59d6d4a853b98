// Bookmarks module: the module's settings and the read of record batches into the tree.
#include "Kelvoro/DatabaseParse/Bookmark/IOSBookmark.h"

#include <strings.h>

#include "Kelvoro/IOSDevice/VariantLookup.h"

namespace {

const char kEntityKey[] = "com.apple.syncservices.RecordEntityName";

// The text of the dictionary's entry; "" for a value of another kind. False when the key is absent.
bool InterText(const std::map<std::string, CVariant>& record, const char* key, std::string& text) {
  auto found = record.find(key);
  if (found == record.end())
    return false;
  text = found->second.m_vType == VariantType_String ? found->second.Get() : std::string();
  return true;
}

}  // namespace

CIOSBookmark::CIOSBookmark(CIOSDevice* device) : CSyncModuleBase(device) {
  m_strDataClass = kDataClass;
  m_strDataSyncKey = "Bookmarks";
  m_iDLMajorVersion = 300;
  m_iDLMinorVersion = 100;
  m_iDataClassVersion = 106;
}

int CIOSBookmark::ParseRecord(std::map<std::string, CVariant>* records) {
  for (const auto& entry : *records) {
    const auto* record =
        entry.second.m_vType == VariantType_Dict ? entry.second.GetP<std::map<std::string, CVariant>>() : nullptr;
    const CVariant* entity = record ? zu::VariantEntry(entry.second, kEntityKey, VariantType_String) : nullptr;
    // Entries that are no dictionary, or have no text entity, are passed over and the batch goes
    // on.
    if (!entity)
      continue;
    boost::shared_ptr<Tavro_BookMark> bookmark(new Tavro_BookMark);
    bookmark->ID = entry.first;
    // The case of the letters does not matter. Every entity name other than the bookmark one gives
    // 0, which the write treats as a folder.
    bookmark->BookMark = strcasecmp(entity->Get().c_str(), kBookmarkEntity) == 0 ? 1 : 0;
    // The results are not needed: a record without a name or url is still entered, with that field
    // as it was constructed.
    InterText(*record, "name", bookmark->ShowName);
    InterText(*record, "url", bookmark->WebSite);
    auto position = record->find("position");
    if (position != record->end() &&
        (position->second.m_vType == VariantType_Int32 || position->second.m_vType == VariantType_Int64)) {
      // The number is cut to its low 32 bits before it becomes an int, so 4294967295 ends as -1.
      bookmark->Position = static_cast<int>(static_cast<uint32_t>(position->second.ToInt()));
    }
    auto parent = record->find("parent");
    const auto* parents = parent != record->end() && parent->second.m_vType == VariantType_Array
                              ? parent->second.GetP<std::vector<CVariant>>()
                              : nullptr;
    // Of several parents only the first counts. An empty array or a first element that is not text
    // leaves ParentID empty.
    if (parents && !parents->empty() && parents->front().m_vType == VariantType_String)
      bookmark->ParentID = parents->front().Get();
    // A record without a parent gets no entry in m_mapParent, and that missing entry is where
    // InterTopOf ends its climb.
    if (!bookmark->ParentID.empty()) {
      m_mapChildren[bookmark->ParentID].push_back(bookmark->ID);
      m_mapParent[bookmark->ID] = bookmark->ParentID;
    }
    // The maps link ids, not objects, so a child may arrive before its parent or in an earlier
    // batch.
    m_mapBookmarks[bookmark->ID] = bookmark;
  }
  return 0;
}
