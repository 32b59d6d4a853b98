// MobileSync read session: service start, DeviceLink handshake, sync request, record batches, session end.
#include "Kelvoro/SyncModuleBase.h"

#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "TavroAssert.h"

// Runs one MobileSync read session and passes the record dictionaries it receives to the derived
// class's ParseRecord. Parse calls InterReadSession, which opens and closes the service around
// InterExchange, where the handshake, the sync request and the batch loop take place. The
// `received` flag goes down by reference through both and tells Parse whether the iCloud check is
// needed. A derived class must set m_strDataClass before Parse.
CSyncModuleBase::CSyncModuleBase(CIOSDevice* device)
    : m_iDLMajorVersion(100), m_iDLMinorVersion(100), m_iDataClassVersion(102), m_pDevice(device) {}

CSyncModuleBase::~CSyncModuleBase() = default;

int CSyncModuleBase::Parse(bool allRecords) {
  TAVRO_ASSERT(m_strDataClass != "");
  bool received = false;
  int result = InterReadSession(allRecords, received);
  // Asked only when no record came, and its answer replaces even an error code from the session.
  if (!received && !m_strDataSyncKey.empty() && m_pDevice->CheckOpeniCloud(m_strDataSyncKey))
    result = kSyncedWithiCloud;
  return result;
}

int CSyncModuleBase::InterReadSession(bool allRecords, bool& received) {
  CIOSServiceHandle service;
  if (!service.Start(*m_pDevice, "com.apple.mobilesync"))
    return ios_result::kServiceNotStarted;
  int result = InterExchange(service.Get(), allRecords, received);
  // Also runs after a failed exchange, and before the disconnect because it still needs the
  // connection.
  CIOSDevice::InterEndMobileSync(service.Get(), m_strDataClass);
  CIOSDevice::DisconnectService(service.Get(), "All done, thanks for the memories");
  return result;
}

int CSyncModuleBase::InterExchange(long long connection, bool allRecords, bool& received) {
  if (!CIOSDevice::DLVersionExchange(connection, m_iDLMajorVersion, m_iDLMinorVersion))
    return ios_result::kReceiveFailed;
  DeviceSyncType type = DeviceSyncType_None;
  int number = 0;
  if (!CIOSDevice::SendSyncDataClass(connection, m_strDataClass, m_iDataClassVersion, type, number))
    return ios_result::kRefused;
  // Changes alone are requested only if the caller accepts them and the device agreed to a fast
  // sync.
  if (allRecords || type != DeviceSyncType_Fast)
    CIOSDevice::GetAllRecordsFromDevice(connection, m_strDataClass);
  else
    CIOSDevice::GetChangesFromDevice(connection, m_strDataClass);
  bool more = false;
  int batches = 0;
  do {
    // Counts before receiving: batches 1 to 10000 are read, and the 10001st turn returns 9.
    if (++batches > kMaxReadBatches)
      return ios_result::kBadReply;
    CVariant batch;
    if (!CIOSDevice::ReceiveChangesEntitiesFromDevice(connection, batch, more))
      return ios_result::kReceiveFailed;
    CIOSDevice::AcknowledgeChangesFromDevice(connection, m_strDataClass);
    // Skips elements that are not dictionaries and parses the first one that is; the break leaves
    // the rest of the batch unread.
    for (CVariant& item : *batch.GetP<std::vector<CVariant>>()) {
      auto* records = item.m_vType == VariantType_Dict ? item.GetP<std::map<std::string, CVariant>>() : nullptr;
      if (!records)
        continue;
      ParseRecord(records);
      // Tested after ParseRecord, so an implementation that empties the map makes its records
      // count as not received.
      received = received || !records->empty();
      break;
    }
  } while (more);
  return 0;
}
