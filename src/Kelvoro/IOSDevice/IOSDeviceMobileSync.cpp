// Device object: the MobileSync messages of a read session and the iCloud check of a data class.
#include <strings.h>

#include <map>
#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TimeCovert.h"

namespace {

const char kCancelSession[] = "SDMessageCancelSession";

// Sends [name, data class].
bool InterSendClassMessage(long long connection, const char* name, const std::string& dataClass) {
  CVariant message;
  message.Add(CVariant(name));
  message.Add(CVariant(dataClass));
  return CIOSDevice::AMDSendMessage(connection, message);
}

bool InterIsText(const CVariant& item, const char* text) {
  return item.m_vType == VariantType_String && strcasecmp(item.Get().c_str(), text) == 0;
}

}  // namespace

bool CIOSDevice::SendSyncDataClass(long long connection, const std::string& dataClass, int dataClassVersion,
                                   DeviceSyncType& type, int& number) {
  type = DeviceSyncType_None;
  number = 0;
  CVariant request;
  request.Add(CVariant("SDMessageSyncDataClassWithDevice"));
  request.Add(CVariant(dataClass));
  request.Add(CVariant("---"));
  request.Add(CVariant(CTimeCovert::LocalTimeSpanToString()));
  request.Add(CVariant(dataClassVersion));
  request.Add(CVariant("___EmptyParameterString___"));
  CVariant answer;
  if (!AMDSendMessage(connection, request) || !AMDRecvMessage(connection, answer))
    return false;
  const auto* items = answer.m_vType == VariantType_Array ? answer.GetP<std::vector<CVariant>>() : nullptr;
  if (!items || items->size() < 6 || (*items)[0].m_vType != VariantType_String ||
      InterIsText((*items)[0], "SDMessageRefuseToSyncDataClassWithComputer") || InterIsText((*items)[0], kCancelSession))
    return false;
  int answered = 0;
  if (!zu::VariantInteger((*items)[5], &answered))
    return false;
  number = answered;
  const CVariant& kind = (*items)[4];
  if (InterIsText(kind, "SDSyncTypeSlow"))
    type = DeviceSyncType_Slow;
  else if (InterIsText(kind, "SDSyncTypeReset"))
    type = DeviceSyncType_Reset;
  else if (InterIsText(kind, "SDSyncTypeFast"))
    type = DeviceSyncType_Fast;
  return true;
}

int CIOSDevice::GetAllRecordsFromDevice(long long connection, const std::string& dataClass) {
  return InterSendClassMessage(connection, "SDMessageGetAllRecordsFromDevice", dataClass) ? 0
                                                                                         : ios_result::kSendFailed;
}

int CIOSDevice::GetChangesFromDevice(long long connection, const std::string& dataClass) {
  return InterSendClassMessage(connection, "SDMessageGetChangesFromDevice", dataClass) ? 0 : ios_result::kSendFailed;
}

bool CIOSDevice::ReceiveChangesEntitiesFromDevice(long long connection, CVariant& entities, bool& more) {
  more = false;
  if (!AMDRecvMessage(connection, entities))
    return false;
  const auto* items = entities.m_vType == VariantType_Array ? entities.GetP<std::vector<CVariant>>() : nullptr;
  if (!items || items->empty() || (*items)[0].m_vType != VariantType_String || (*items)[0].Get().empty() ||
      InterIsText((*items)[0], kCancelSession))
    return false;
  if (items->size() > 3) {
    const CVariant& flag = (*items)[3];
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

bool CIOSDevice::AcknowledgeChangesFromDevice(long long connection, const std::string& dataClass) {
  InterSendClassMessage(connection, "SDMessageAcknowledgeChangesFromDevice", dataClass);
  return true;
}

void CIOSDevice::InterEndMobileSync(long long connection, const std::string& dataClass) {
  if (!InterSendClassMessage(connection, "SDMessageFinishSessionOnDevice", dataClass))
    return;
  CVariant answer;
  AMDRecvMessage(connection, answer);
}

bool CIOSDevice::CheckOpeniCloud(const std::string& name) {
  CVariant domain;
  if (!GetVariantKeyValue("", "com.apple.mobile.data_sync", &domain))
    return false;
  const CVariant* entry = zu::VariantEntry(domain, name, VariantType_Dict);
  const CVariant* sources = entry ? zu::VariantEntry(*entry, "Sources", VariantType_Array) : nullptr;
  if (!sources)
    return false;
  for (const CVariant& source : *sources->GetP<std::vector<CVariant>>()) {
    if (InterIsText(source, "iCloud"))
      return true;
  }
  return false;
}
