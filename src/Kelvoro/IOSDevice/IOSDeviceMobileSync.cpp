// Device object: the MobileSync messages of the read and change sessions and the iCloud check of a class.
#include <strings.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TimeCovert.h"

namespace {

const char kCancelSession[] = "SDMessageCancelSession";
const char kRefuseClass[] = "SDMessageRefuseToSyncDataClassWithComputer";
const char kMobileSyncService[] = "com.apple.mobilesync";
constexpr int kDeviceLinkVersion = 100;
// Sent by the SendSyncDataClass overload that fills a reply; the other overload takes the class
// version from its caller.
constexpr int kSessionClassVersion = 106;

// Sends [name, data class].
bool InterSendClassMessage(long long connection, const char* name, const std::string& dataClass) {
  CVariant message;
  message.Add(CVariant(name));
  message.Add(CVariant(dataClass));
  return CIOSDevice::AMDSendMessage(connection, message);
}

// Compares without regard to case, and the type is tested first so that only a string item is read
// as text.
bool InterIsText(const CVariant& item, const char* text) {
  return item.m_vType == VariantType_String && strcasecmp(item.Get().c_str(), text) == 0;
}

// True for an array whose first element is the phone's refusal or cancellation.
bool InterIsRefusal(const CVariant& reply) {
  // A reply that is no array is not a refusal here, so callers have to judge malformed replies
  // separately.
  const auto* items = reply.m_vType == VariantType_Array ? reply.GetP<std::vector<CVariant>>() : nullptr;
  return items && !items->empty() &&
         (InterIsText(items->front(), kRefuseClass) || InterIsText(items->front(), kCancelSession));
}

// The request to sync the data class from the anchor, in the class version.
CVariant InterSyncClassRequest(const std::string& dataClass, const std::string& anchor, int version) {
  // Both SendSyncDataClass overloads build their request here, so the order of the six elements is
  // fixed in one place.
  CVariant request;
  request.Add(CVariant("SDMessageSyncDataClassWithDevice"));
  request.Add(CVariant(dataClass));
  request.Add(CVariant("---"));
  request.Add(CVariant(anchor));
  request.Add(CVariant(version));
  request.Add(CVariant("___EmptyParameterString___"));
  return request;
}

}  // namespace

// Asks for a sync of the class and reads from the answer how the phone wants to do it. For an
// answer whose last two of six elements are "SDSyncTypeSlow" and 106, type becomes Slow and number
// 106. When it returns false, type is None and number is 0.
bool CIOSDevice::SendSyncDataClass(long long connection, const std::string& dataClass, int dataClassVersion,
                                   DeviceSyncType& type, int& number) {
  type = DeviceSyncType_None;
  number = 0;
  CVariant answer;
  if (!AMDSendMessage(connection,
                      InterSyncClassRequest(dataClass, CTimeCovert::LocalTimeSpanToString(), dataClassVersion)) ||
      !AMDRecvMessage(connection, answer))
    return false;
  const auto* items = answer.m_vType == VariantType_Array ? answer.GetP<std::vector<CVariant>>() : nullptr;
  // Elements 4 and 5 are read below, so a shorter array is turned away first, along with refusals
  // and cancellations.
  if (!items || items->size() < 6 || (*items)[0].m_vType != VariantType_String || InterIsRefusal(answer))
    return false;
  int answered = 0;
  if (!zu::VariantInteger((*items)[5], &answered))
    return false;
  number = answered;
  const CVariant& kind = (*items)[4];
  // A kind that matches none of the three still returns true with type None, so callers have to
  // look at type as well as the result.
  if (InterIsText(kind, "SDSyncTypeSlow"))
    type = DeviceSyncType_Slow;
  else if (InterIsText(kind, "SDSyncTypeReset"))
    type = DeviceSyncType_Reset;
  else if (InterIsText(kind, "SDSyncTypeFast"))
    type = DeviceSyncType_Fast;
  return true;
}

// Only sends the request. The records are fetched afterwards with
// ReceiveChangesEntitiesFromDevice, or in one step by the overload that takes a reply.
int CIOSDevice::GetAllRecordsFromDevice(long long connection, const std::string& dataClass) {
  return InterSendClassMessage(connection, "SDMessageGetAllRecordsFromDevice", dataClass) ? 0 : ios_result::kSendFailed;
}

int CIOSDevice::GetChangesFromDevice(long long connection, const std::string& dataClass) {
  return InterSendClassMessage(connection, "SDMessageGetChangesFromDevice", dataClass) ? 0 : ios_result::kSendFailed;
}

// Reads one batch; callers repeat it while more is true. False stands for a failed receive, a
// message without a leading name, or a session cancelled by the phone.
bool CIOSDevice::ReceiveChangesEntitiesFromDevice(long long connection, CVariant& entities, bool& more) {
  more = false;
  if (!AMDRecvMessage(connection, entities))
    return false;
  const auto* items = entities.m_vType == VariantType_Array ? entities.GetP<std::vector<CVariant>>() : nullptr;
  if (!items || items->empty() || (*items)[0].m_vType != VariantType_String || (*items)[0].Get().empty() ||
      InterIsText((*items)[0], kCancelSession))
    return false;
  // A message of three elements or fewer is still a valid batch and counts as the last one.
  if (items->size() > 3) {
    const CVariant& flag = (*items)[3];
    // Only numbers and booleans are converted. A flag of another type, even the text "1", leaves
    // more false.
    switch (flag.m_vType) {
      case VariantType_UInt8:
      case VariantType_Int16:
      case VariantType_Int32:
      case VariantType_Int64:
      case VariantType_Bool:
        more = flag.ToInt() != 0;
        break;
      default:
        break;
    }
  }
  return true;
}

// Returns true whatever the send gave, so the result says nothing about delivery.
bool CIOSDevice::AcknowledgeChangesFromDevice(long long connection, const std::string& dataClass) {
  InterSendClassMessage(connection, "SDMessageAcknowledgeChangesFromDevice", dataClass);
  return true;
}

// Waits for the phone's answer only when the request went out, and ignores what it says. The
// connection is left open for the caller to close.
void CIOSDevice::InterEndMobileSync(long long connection, const std::string& dataClass) {
  if (!InterSendClassMessage(connection, "SDMessageFinishSessionOnDevice", dataClass))
    return;
  CVariant answer;
  AMDRecvMessage(connection, answer);
}

// Reads the whole data_sync domain and looks for "iCloud" in the Sources list of the named class.
// False also covers a domain that could not be read and a class without an entry.
bool CIOSDevice::CheckOpeniCloud(const std::string& name) {
  CVariant domain;
  if (!GetVariantKeyValue("", "com.apple.mobile.data_sync", &domain))
    return false;
  const CVariant* entry = zu::VariantEntry(domain, name, VariantType_Dict);
  const CVariant* sources = entry ? zu::VariantEntry(*entry, "Sources", VariantType_Array) : nullptr;
  if (!sources)
    return false;
  // VariantEntry was asked for an array, which is why GetP is dereferenced without another check.
  for (const CVariant& source : *sources->GetP<std::vector<CVariant>>()) {
    if (InterIsText(source, "iCloud"))
      return true;
  }
  return false;
}

// Shared by all device objects and changeable at run time; it applies between start attempts, not
// before the first.
int CIOSDevice::s_nSyncStartPauseMs = 3000;

// Starts the service, exchanges versions, requests the class and pings. The connection is handed
// out as soon as the service runs, so after a later failure the caller still has to close it. With
// kServiceNotStarted it is left untouched.
int CIOSDevice::InterBeginMobileSync(const std::string& dataClass, long long* connection) {
  long long started = 0;
  // The pause falls only between attempts: three attempts at 3000 ms would wait twice, 6000 ms in
  // all.
  for (int attempt = 0; attempt < kSyncStartAttempts && started == 0; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(s_nSyncStartPauseMs));
    // A failed start may have left something in started, and a nonzero value would end the loop as
    // if it had succeeded.
    if (!SecureStartService(kMobileSyncService, &started))
      started = 0;
  }
  if (started == 0)
    return ios_result::kServiceNotStarted;
  *connection = started;
  // Only a phone that talks on without ever saying ready stops the start here.
  if (InterSendVersionsOK(started) == ios_result::kBadReply)
    return ios_result::kBadReply;
  CVariant reply;
  // A failed send or receive during the version exchange was let through above, so a connection
  // that is really broken is reported from here with its own code.
  int result = SendSyncDataClass(started, dataClass, reply);
  if (result != 0)
    return result;
  // SendSyncDataClass gives 0 for any message received, a refusal included, so the content is
  // examined separately.
  if (InterIsRefusal(reply))
    return ios_result::kRefused;
  SendDLMessagePing(started, dataClass);
  return 0;
}

bool CIOSDevice::SendDLVersionsOK(long long connection) { return InterSendVersionsOK(connection) == 0; }

// Sends the computer's version answer first, then reads until the phone says it is ready. The
// three failure codes differ because InterBeginMobileSync stops only on kBadReply.
int CIOSDevice::InterSendVersionsOK(long long connection) {
  CVariant message;
  message.Add(CVariant("DLMessageVersionExchange"));
  message.Add(CVariant("DLVersionsOk"));
  message.Add(CVariant(kDeviceLinkVersion));
  if (!AMDSendMessage(connection, message))
    return ios_result::kSendFailed;
  // Other arrays may arrive before the ready message and are skipped, but no more than
  // kMaxDeviceLinkWait messages are read, so a talkative phone cannot hold the caller here.
  for (int i = 0; i < kMaxDeviceLinkWait; ++i) {
    CVariant reply;
    // An empty frame passes AMDRecvMessage but leaves reply empty; the type test catches it before
    // the array is dereferenced.
    if (!AMDRecvMessage(connection, reply) || reply.m_vType != VariantType_Array)
      return ios_result::kReceiveFailed;
    for (const CVariant& item : *reply.GetP<std::vector<CVariant>>()) {
      if (InterIsText(item, "DLMessageDeviceReady"))
        return 0;
    }
  }
  return ios_result::kBadReply;
}

// Unlike the overload with a type, it sends an empty anchor and leaves the reply uninterpreted. 0
// means only that some answer arrived.
int CIOSDevice::SendSyncDataClass(long long connection, const std::string& dataClass, CVariant& reply) {
  if (!AMDSendMessage(connection, InterSyncClassRequest(dataClass, "", kSessionClassVersion)))
    return ios_result::kSendFailed;
  return AMDRecvMessage(connection, reply) ? 0 : ios_result::kReceiveFailed;
}

// Returns 0 even when the send failed, so a lost ping does not stop the start of a session.
int CIOSDevice::SendDLMessagePing(long long connection, const std::string& text) {
  InterSendClassMessage(connection, "DLMessagePing", text);
  return 0;
}

// Reads just one message after the request; further batches have to be received by the caller.
int CIOSDevice::GetAllRecordsFromDevice(long long connection, const std::string& dataClass, CVariant& reply) {
  if (GetAllRecordsFromDevice(connection, dataClass) != 0)
    return ios_result::kSendFailed;
  return AMDRecvMessage(connection, reply) ? 0 : ios_result::kReceiveFailed;
}

// Appends to message, which therefore has to come in empty for the name to be its first element.
void CIOSDevice::CreateMessage(const std::vector<std::string>& entityNames, const std::string& dataClass,
                               const CVariant& records, CVariant& message) {
  // Built from an empty vector, so the value is an array even when there are no entity names.
  CVariant names(std::vector<CVariant>{});
  for (const std::string& name : entityNames)
    names.Add(CVariant(name));
  CVariant options;
  options.Add("SyncDeviceLinkEntityNamesKey", names);
  options.Add("SyncDeviceLinkAllRecordsOfPulledEntityTypeSentKey", CVariant(1));
  message.Add(CVariant("SDMessageProcessChanges"));
  message.Add(CVariant(dataClass));
  message.Add(records);  // an empty value is left out
  // When records is empty and was left out, this element and the options each move up one place,
  // and the message has four elements instead of five.
  message.Add(CVariant(1));
  message.Add(options);
}
