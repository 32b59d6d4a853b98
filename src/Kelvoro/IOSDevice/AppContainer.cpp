// Device object: the file-system connections handed out by name: the media and root AFC connections,
// or a new AFC connection on an app's container through house_arrest; and the file-system objects over them.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/IOSApp/IOSApp.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/TavroIOSFileSystem.h"
#include "Kelvoro/MobileExportFun.h"

using namespace ios_result;

namespace {

// From this iOS version on only apps installed for development are vended whole.
constexpr int kDocumentsFrom = 830;

}  // namespace

int CIOSDevice::OpenVendContainerFileSystem(const std::string& name, afc_connection** connection) {
  boost::mutex::scoped_lock guard(m_mutexApp);
  if (name == "USER" || name == "SYSTEM") {
    *connection = name == "USER" ? m_mediaAfc.Get() : m_rootAfc.Get();
    return 0;
  }
  long long service = 0;
  if (!SecureStartService("com.apple.mobile.house_arrest", &service))
    return kServiceNotStarted;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  if (fun->AMDServiceConnectionGetSocket(service) == 0) {
    SecureCloseService(service);
    return kServiceNotStarted;
  }
  CVariant request;
  request.Add("Command", CVariant(m_nOSVersion < kDocumentsFrom ? "VendContainer" : InterVendCommand(name)));
  request.Add("Identifier", CVariant(name));
  int result = 0;
  bool complete = false;
  if (!AMDSendMessage(service, request)) {
    result = kSendFailed;
  } else {
    for (;;) {
      CVariant answer;
      if (!AMDRecvMessage(service, answer)) {
        result = kReceiveFailed;
        break;
      }
      if (answer.m_vType != VariantType_Dict) {
        result = kBadReply;
        break;
      }
      if (const CVariant* status = zu::VariantEntry(answer, "Status", VariantType_String)) {
        complete = status->Get() == "Complete";
        break;
      }
      const auto& entries = *answer.GetP<std::map<std::string, CVariant>>();
      if (entries.count("Status") || entries.count("Error"))
        break;
    }
  }
  const bool secure = fun->AMDServiceConnectionGetSecureIOContext(service) != nullptr;
  if (!complete) {
    SecureCloseService(service);
    return result;
  }
  // The channel owns the service from here on; a failed AFC open closes it.
  std::unique_ptr<CIOSAfcChannel> channel(new CIOSAfcChannel);
  if (!channel->Open(service, secure))
    return 0;
  *connection = channel->Get();
  m_mapContainers[channel->Get()] = std::move(channel);
  return 0;
}

const char* CIOSDevice::InterVendCommand(const std::string& bundleId) {
  if (!m_pAppManager) {
    m_pAppManager.reset(new CIOSApp(this));
    m_pAppManager->GetAppList(0);
  }
  for (const auto& app : m_pAppManager->m_listApp) {
    if (app->ID == bundleId)
      return app->SignKind == 1 ? "VendContainer" : "VendDocuments";
  }
  return "VendDocuments";
}

void CIOSDevice::CloseVendContainerFileSystem(afc_connection* connection) {
  boost::mutex::scoped_lock guard(m_mutexApp);
  if (!connection || connection == m_mediaAfc.Get() || connection == m_rootAfc.Get())
    return;
  m_mapContainers.erase(connection);
}

boost::shared_ptr<ITavroFileSystem> CIOSDevice::GetFileSystemInstance(const std::string& root) {
  CTavroIOSFileSystem* files = new CTavroIOSFileSystem;
  boost::shared_ptr<ITavroFileSystem> out(files);
  files->SetDevice(root, this);
  return out;
}
