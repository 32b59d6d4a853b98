// Probe command that reads a data class over MobileSync through a read module collecting its records.
#include "SyncCommand.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/SyncModuleBase.h"

namespace {

// Answers "sync" by running one module's Parse and copying what it gathered into the answer. The
// module's ParseRecord override counts its calls and appends each record's identifier and title to
// one array, so both members are read only after Parse has returned.
class CCollectingModule : public CSyncModuleBase {
 public:
  CCollectingModule(CIOSDevice* device, const std::string& dataClass, const std::string& syncKey)
      : CSyncModuleBase(device), m_records(Json::arrayValue) {
    m_strDataClass = dataClass;
    m_strDataSyncKey = syncKey;
    m_iDLMajorVersion = 300;
    m_iDataClassVersion = 106;
  }

  int ParseRecord(std::map<std::string, CVariant>* records) override {
    ++m_nBatches;
    // The map iterates by identifier, so records are sorted within a batch while batches keep
    // their order.
    for (const auto& record : *records) {
      std::string title;
      zu::VariantText(record.second, "Title", title);
      Json::Value item;
      item["id"] = record.first;
      item["Title"] = title;
      m_records.append(item);
    }
    return 0;
  }

  int m_nBatches = 0;
  Json::Value m_records;
};

}  // namespace

bool RunSyncCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command != "sync")
    return false;
  std::string dataClass, syncKey, mode;
  in >> dataClass >> syncKey >> mode;
  CCollectingModule module(&device, dataClass, syncKey == "-" ? std::string() : syncKey);
  // Only the word "changes" passes false; a missing third word passes true.
  out["sync"] = module.Parse(mode != "changes");
  out["batches"] = module.m_nBatches;
  out["records"] = module.m_records;
  return true;
}
