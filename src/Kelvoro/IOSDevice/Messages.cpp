// Device object: messages and call history from copies of the phone's databases, and the file-relay request.
#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Backup/BackupCallHistoryDB.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"
#include "Kelvoro/IOSDevice/BackupFetch.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TextUtility.h"

using namespace ios_result;

namespace {

const char kCallHistoryPath[] = "/var/mobile/Library/CallHistoryDB/CallHistory.storedata";
const char kRelayService[] = "com.apple.mobile.file_relay";
// The backup code after which the call history answers with no list.
constexpr int kNoCallList = 6;
// The relay acknowledged the request but its data did not arrive.
constexpr int kRelayNotSaved = 103;

}  // namespace

int CIOSDevice::GetSMS(TavroListCallback list, TavroProgress progress, std::string& user) {
  CIOSSMS reader(this);
  const int result = reader.Parse(progress);
  if (result != 0 || !list)
    return result;
  std::string json = "[]";
  CJsonConvert::JsonConvert(reader.m_listSMS, json);
  list->OnGetInfoList(json, user);
  return 0;
}

int CIOSDevice::GetCallhistroy(TavroListCallback list, std::string& user) {
  CBackupFetch backup({kCallHistoryPath, CIOSSMS::kAddressBookPath});
  const int code = GetFilByBackup(backup.Files(), TavroProgress());
  if (code == kNoCallList)
    return 0;
  if (!CBackupFetch::Succeeded(code))
    return code;
  CBackupContactDB contacts;
  const std::string addressBook = backup.Path(CIOSSMS::kAddressBookPath);
  if (!addressBook.empty() && !contacts.LoadDB(addressBook))
    return kFileFailed;
  CBackupCallHistoryDB calls;
  if (!calls.LoadDB(std::string(), backup.Path(kCallHistoryPath)))
    return kFileFailed;
  for (const auto& call : calls.m_listCalls)
    contacts.QueryNameByNumber(call->Number, call->ShowName);
  if (list) {
    std::string json = "[]";
    CJsonConvert::JsonConvert(calls.m_listCalls, json);
    list->OnGetInfoList(json, user);
  }
  return 0;
}

int CIOSDevice::GetFileReplay(const std::string& sources, const std::string& file) {
  CIOSServiceHandle connection;
  if (!connection.Start(*this, kRelayService))
    return kServiceNotStarted;
  CVariant request;
  request.Add("Sources", CVariant(std::vector<CVariant>{CVariant(sources)}));
  if (!AMDSendMessage(connection.Get(), request))
    return kSendFailed;
  CVariant reply;
  if (!AMDRecvMessage(connection.Get(), reply) || reply.m_vType != VariantType_Dict)
    return kReceiveFailed;
  const CVariant* status = zu::VariantEntry(reply, "Status", VariantType_String);
  if (!status || zu::text::string_utility_t<char>::compare_nocase(status->Get().c_str(), "Acknowledged") != 0)
    return kRefused;
  return InterRecvAndSaveFile(connection.Get(), file) ? 0 : kRelayNotSaved;
}

// The relay's data (a gzip of a cpio archive) is not received: the request ends here and the caller takes its
// other road.
bool CIOSDevice::InterRecvAndSaveFile(long long, const std::string&) { return false; }
