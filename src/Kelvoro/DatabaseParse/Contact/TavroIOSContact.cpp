// Contacts module: the caches and the read session.
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"

#include <strings.h>

#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactRecords.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/SyncModuleBase.h"

namespace {

// Runs one read of the phone's contacts. Parse opens the session, InterReadSession takes reply
// after reply and hands each record batch to ParseContact, and InterLinkRead then joins items to
// contacts and contacts to groups. The two caches hold the result, and the linking comes last
// because a batch may name records that arrive later.
const char kReadyMarker[] = "SDMessageDeviceReadyToReceiveChanges";

const std::vector<CVariant>* ArrayOf(const CVariant& value) {
  return value.m_vType == VariantType_Array ? value.GetP<std::vector<CVariant>>() : nullptr;
}

}  // namespace

CTavroIOSContact::CTavroIOSContact(CIOSDevice* device) : m_pDevice(device) {}

CTavroIOSContact::~CTavroIOSContact() {
  m_mapGroups.clear();
  m_mapContacts.clear();
}

int CTavroIOSContact::Parse() {
  CIOSServiceHandle connection;
  int result = m_pDevice->InterBeginMobileSync(contact_record::kDataClass, connection.Put());
  if (result == 0)
    result = InterReadSession(connection.Get());
  // This code replaces a failure of the read as well; the phone is asked only when neither a
  // contact nor a group is cached.
  if (m_mapContacts.empty() && m_mapGroups.empty() && m_pDevice->CheckOpeniCloud(contact_record::kDataSyncName))
    result = CSyncModuleBase::kSyncedWithiCloud;
  InterLinkRead();
  return result;
}

// The phone answers the request with its first batch and each acknowledgement with the next, until the
// ready marker after the last one.
int CTavroIOSContact::InterReadSession(long long connection) {
  CVariant reply;
  int result = CIOSDevice::GetAllRecordsFromDevice(connection, contact_record::kDataClass, reply);
  if (result != 0)
    return result;
  CVariant acknowledgement;
  acknowledgement.Add(CVariant("SDMessageAcknowledgeChangesFromDevice"));
  acknowledgement.Add(CVariant(contact_record::kDataClass));
  for (int replies = 1;; ++replies) {
    const std::vector<CVariant>* items = ArrayOf(reply);
    if (!items)
      return ios_result::kBadReply;
    // An empty array is not the marker: it is acknowledged and counted like a batch.
    if (!items->empty() && items->front().m_vType == VariantType_String &&
        strcasecmp(items->front().Get().c_str(), kReadyMarker) == 0)
      return 0;
    // Only the first dictionary of a reply is taken as its record batch; other elements are passed
    // over.
    for (CVariant& item : *reply.GetP<std::vector<CVariant>>()) {
      if (item.m_vType == VariantType_Dict) {
        ParseContact(item.GetP<std::map<std::string, CVariant>>());
        break;
      }
    }
    // The marker is checked first, so it may still come as reply 10000; a record batch in that
    // place is parsed and then ends the read with 9.
    if (replies >= kMaxReadReplies)
      return ios_result::kBadReply;
    if (!CIOSDevice::AMDSendMessage(connection, acknowledgement))
      return ios_result::kSendFailed;
    reply.Clear();
    if (!CIOSDevice::AMDRecvMessage(connection, reply))
      return ios_result::kReceiveFailed;
  }
}
