// Device object: the app operations (listing, install, removal, archive) through the app manager, under the
// apps lock.
#include "JsonCovert.h"
#include "Kelvoro/IOSApp/IOSApp.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"

using namespace ios_result;

namespace {

// The request's items, or kBadJson for a text that is not JSON.
int InterAppItems(const std::string& request, CommonPathParamList& items) {
  return CJsonConvert::JsonConvert(request, items) ? 0 : kBadJson;
}

}  // namespace

// Makes the manager on first use and then hands out the same one. It takes no lock itself: callers
// must hold m_mutexApp, here and for as long as they use the reference.
CIOSApp& CIOSDevice::InterAppManager() {
  if (!m_pIOSApp)
    m_pIOSApp.reset(new CIOSApp(this));
  return *m_pIOSApp;
}

int CIOSDevice::GetApp(int withSizes, TavroListCallback list, std::string& user) {
  boost::mutex::scoped_lock guard(m_mutexApp);
  // Each listing starts with a new manager, so no apps of an earlier listing remain; the later
  // operations then work on this one.
  m_pIOSApp.reset(new CIOSApp(this));
  const int code = m_pIOSApp->GetAppList(withSizes);
  if (code != 0)
    return code;
  // User apps with a name only.
  Tavro_APPInfoList kept;
  for (const auto& app : m_pIOSApp->m_appList) {
    if (app->AppType == 2 && !app->ShowName.empty())
      kept.push_back(app);
  }
  // Without a callback the phone has still been read, and the manager keeps its full list, not the
  // filtered one.
  if (list) {
    std::string json = "[]";
    CJsonConvert::JsonConvert(kept, json);
    list->OnGetInfoList(json, user);
  }
  return 0;
}

int CIOSDevice::UninstallApp(std::string& items, TavroProgress progress) {
  // The request is parsed before the lock is taken, so a malformed one is refused without waiting
  // for a running app operation.
  CommonPathParamList list;
  if (InterAppItems(items, list) != 0)
    return kBadJson;
  boost::mutex::scoped_lock guard(m_mutexApp);
  return InterAppManager().UninstallApp(list, progress);
}

int CIOSDevice::InstallApp(std::string& packages, TavroProgress progress, std::string&) {
  CommonPathParamList list;
  if (InterAppItems(packages, list) != 0)
    return kBadJson;
  boost::mutex::scoped_lock guard(m_mutexApp);
  return InterAppManager().InstallApp(list, progress);
}

int CIOSDevice::BackupApp(std::string& items, int kind, TavroProgress progress, int* cancel) {
  CommonPathParamList list;
  if (InterAppItems(items, list) != 0)
    return kBadJson;
  boost::mutex::scoped_lock guard(m_mutexApp);
  return InterAppManager().BackupApp(list, kind, progress, cancel);
}
