// Device object: the file-system connections handed out by name: the media and root AFC connections,
// or a new AFC connection on an app's container through house_arrest; and the file-system objects over them.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <algorithm>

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

// "USER" is the media connection, "SYSTEM" the root one, and another name is taken as a bundle
// identifier. The result is 0 even when the device's own slot is empty; channel is then left as it
// was, so callers test the channel and not just the code.
int CIOSDevice::OpenFileSystemChannel(const std::string& name, CIOSAfcChannelPtr& channel) {
  if (name == "USER" || name == "SYSTEM") {
    if (CIOSAfcChannelPtr own = name == "USER" ? m_mediaAfc.Share() : m_rootAfc.Share())
      channel = own;
    return 0;
  }
  CIOSAfcChannelPtr container;
  const int result = InterOpenContainer(name, container);
  if (container) {
    // Taken only after the exchange with the phone, so other users of the container list do not
    // wait for it.
    std::lock_guard<std::mutex> guard(m_mutexContainers);
    // The list holds weak references and keeps no container open; entries whose last holder has
    // gone are dropped at each addition.
    m_vecContainers.erase(std::remove_if(m_vecContainers.begin(), m_vecContainers.end(),
                                         [](const std::weak_ptr<CIOSAfcChannel>& c) { return c.expired(); }),
                          m_vecContainers.end());
    m_vecContainers.push_back(container);
    channel = container;
  }
  return result;
}

int CIOSDevice::OpenVendContainerFileSystem(const std::string& name, afc_connection** connection) {
  CIOSAfcChannelPtr channel;
  const int result = OpenFileSystemChannel(name, channel);
  if (!channel)
    return result;
  *connection = channel->Get();
  if (name != "USER" && name != "SYSTEM") {
    std::lock_guard<std::mutex> guard(m_mutexContainers);
    // The caller gets a bare pointer, so this entry is the share that keeps it valid until
    // CloseVendContainerFileSystem removes it.
    m_mapContainers[channel->Get()] = channel;
  }
  return result;
}

// The apps lock is held for the whole exchange, which also covers the app list that
// InterVendCommand reads or fills. A refusal by the phone gives 0 with no channel, unlike a failed
// send or receive.
int CIOSDevice::InterOpenContainer(const std::string& name, CIOSAfcChannelPtr& channel) {
  boost::mutex::scoped_lock guard(m_mutexApp);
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
      // Reached when "Status" is not a text. Such a reply, or one with "Error", ends the loop as
      // not complete; a reply with neither key is skipped.
      const auto& entries = *answer.GetP<std::map<std::string, CVariant>>();
      if (entries.count("Status") || entries.count("Error"))
        break;
    }
  }
  // Read while the service is still held here, since Open has to be told whether to pass the
  // secure context on.
  const bool secure = fun->AMDServiceConnectionGetSecureIOContext(service) != nullptr;
  if (!complete) {
    SecureCloseService(service);
    return result;
  }
  // The channel owns the service from here on; a failed AFC open closes it.
  channel = CIOSAfcChannel::Open(service, secure);
  return 0;
}

const char* CIOSDevice::InterVendCommand(const std::string& bundleId) {
  // The list is read from the phone only when there is no app manager yet; afterwards the existing
  // list is used as it stands. An app that is not in it gets "VendDocuments".
  if (!m_pIOSApp)
    InterAppManager().GetAppList(0);
  for (const auto& app : m_pIOSApp->m_appList) {
    if (app->ID == bundleId)
      return app->SignKind == 1 ? "VendContainer" : "VendDocuments";
  }
  return "VendDocuments";
}

void CIOSDevice::CloseVendContainerFileSystem(afc_connection* connection) {
  CIOSAfcChannelPtr channel;
  {
    std::lock_guard<std::mutex> guard(m_mutexContainers);
    auto found = m_mapContainers.find(connection);
    if (found == m_mapContainers.end())
      return;  // none, or the device's own
    // Moved out under the lock and closed after it is released. Others still holding the channel
    // keep a valid record, but their requests fail from then on.
    channel = std::move(found->second);
    m_mapContainers.erase(found);
  }
  channel->Close();
}

boost::shared_ptr<ITavroFileSystem> CIOSDevice::GetFileSystemInstance(const std::string& root) {
  boost::shared_ptr<CTavroIOSFileSystem> files(new CTavroIOSFileSystem);
  // The device is handed over as a weak reference, so it must itself be owned by a shared pointer;
  // otherwise the reference is empty.
  files->SetDevice(root, weak_from_this());
  return files;
}
