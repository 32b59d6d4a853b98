// Base of the modules that read one data class from an iOS device over MobileSync, batch by batch.
#pragma once

#include <map>
#include <string>

#include "Variant.h"

class CIOSDevice;

class CSyncModuleBase {
 public:
  // No record arrived and the device synchronises the data class with iCloud.
  static constexpr int kSyncedWithiCloud = 8;
  // Batches one read takes at most; a device that still says more follow gives 9.
  static constexpr int kMaxReadBatches = 10000;

  explicit CSyncModuleBase(CIOSDevice* device);
  virtual ~CSyncModuleBase();
  CSyncModuleBase(const CSyncModuleBase&) = delete;
  CSyncModuleBase& operator=(const CSyncModuleBase&) = delete;

  // One read session: 0; 3000 when the service does not start; 3002 when the version exchange or a batch
  // fails; 3003 when the device does not agree to sync; 9 when more than kMaxReadBatches come; 8 (over all of
  // these) when no record arrived and the class is synchronised with iCloud. Without `allRecords` a fast sync
  // asks for changes only.
  int Parse(bool allRecords);

  // One batch's records: record identifier -> record dictionary.
  virtual int ParseRecord(std::map<std::string, CVariant>* records) = 0;

 protected:
  std::string m_strDataClass;    // e.g. "com.apple.Notes"; must be set before Parse
  std::string m_strDataSyncKey;  // the class's name in the data_sync domain; empty skips the iCloud check
  int m_iDLMajorVersion;
  int m_iDLMinorVersion;
  int m_iDataClassVersion;
  CIOSDevice* m_pDevice;  // not owned

 private:
  int InterReadSession(bool allRecords, bool& received);
  int InterExchange(long long connection, bool allRecords, bool& received);
};
