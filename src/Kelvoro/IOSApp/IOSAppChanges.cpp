// Installation, removal and archiving of a device's apps over its installation proxy, with the package upload and
// the archive download over the device's media AFC connection.
#include <algorithm>
#include <cctype>

#include "Kelvoro/IOSApp/IOSApp.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

using namespace ios_result;

namespace {

// Progress of an install: 100 per app.
constexpr float kAppShare = 100.0f;

// Letters, digits, "-", "_" and "." only: such an identifier names no other phone path than its own.
bool InterUsableId(const std::string& id) {
  // The emptiness test is needed because all_of is true for an empty text. The parameter is
  // unsigned char because isalnum is undefined for negative values.
  return !id.empty() && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

// The direction decides which side is the phone: to is a phone path when toPhone is true, from is
// one otherwise. 0 means copied.
int InterCopy(CIOSFileSystem& files, const std::string& from, const std::string& to, bool toPhone) {
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  param->m_strSrcPath = from;
  param->m_strDstName = to;
  return toPhone ? files.CopyFileToDevice(param) : files.CopyFileToComputer(param);
}

// The part common to removing and archiving; "Upgrade" names a package path in place of an
// identifier and is built in InstallApp.
CVariant InterRequest(const char* command, const std::string& bundleId) {
  CVariant request;
  request.Add("Command", CVariant(command));
  request.Add("ApplicationIdentifier", CVariant(bundleId));
  return request;
}

}  // namespace

// Each package is uploaded to the same staged path, so its install exchange has to end before the
// next upload replaces the file. A failed upload skips the request for that item.
int CIOSApp::InstallApp(const CommonPathParamList& items, const TavroProgress& progress) {
  CIOSServiceHandle proxy;
  if (!proxy.Start(*m_pDevice, "com.apple.mobile.installation_proxy"))
    return kServiceNotStarted;
  CIOSFileSystem files(m_pDevice->MediaAfc(), m_pDevice->TimeZoneOffset());
  const int count = static_cast<int>(items.size());
  const float total = kAppShare * static_cast<float>(count);
  float base = 0.0f;
  int result = 0;
  int index = 0;
  for (const auto& item : items) {
    ++index;
    int code = InterCopy(files, item->Path, kStagedPackage, true);
    if (code == 0) {
      CVariant request;
      request.Add("Command", CVariant("Upgrade"));
      request.Add("PackagePath", CVariant(kStagedPackage));
      if (!CIOSDevice::AMDSendMessage(proxy.Get(), request)) {
        code = kSendFailed;
      } else {
        std::string error;
        const InterEnd end = InterReadReplies(proxy.Get(), &error, [&](const CVariant& reply) {
          int64_t percent = 0;
          // For the second of three items at 40 percent this reports 3, 2, a total of 300 and a
          // position of 100 + 40 = 140. Replies without a percentage report nothing.
          if (progress && zu::VariantWideInteger(reply, "PercentComplete", percent))
            progress->OnProgress(count, index, item->ParamText.c_str(), total, base + static_cast<float>(percent));
        });
        code = InterEndCode(end, error, true);
      }
    }
    // A later success does not reset the result: item codes 6010, 0, 3001, 0 give 3001.
    if (code != 0)
      result = code;
    base += kAppShare;  // also for an app whose upload or request failed
  }
  return result;
}

int CIOSApp::UninstallApp(const CommonPathParamList& items, const TavroProgress& progress) {
  CIOSServiceHandle proxy;
  if (!proxy.Start(*m_pDevice, "com.apple.mobile.installation_proxy"))
    return kServiceNotStarted;
  const int count = static_cast<int>(items.size());
  int result = 0;
  int index = 0;
  for (const auto& item : items) {
    ++index;
    // Reported ahead of the identifier check, so an item that is then refused still counts in the
    // progress.
    if (progress)
      progress->OnProgress(count, index, item->ParamText.c_str(), 0.0f, 0.0f);
    // Stands when the identifier is unusable; nothing is sent to the phone for such an item.
    int code = kBadIdentifier;
    if (InterUsableId(item->ID)) {
      std::string error;
      // InterEndCode takes the error text by reference, so it sees what InterReadReplies stored,
      // whichever argument is evaluated first.
      code = CIOSDevice::AMDSendMessage(proxy.Get(), InterRequest("Uninstall", item->ID))
                 ? InterEndCode(InterReadReplies(proxy.Get(), &error, [](const CVariant&) {}), error, false)
                 : kSendFailed;
    }
    if (code != 0)
      result = code;
  }
  return result;
}

int CIOSApp::BackupApp(const CommonPathParamList& items, int archiveAll, const TavroProgress&, int* cancel) {
  CIOSServiceHandle proxy;
  if (!proxy.Start(*m_pDevice, "com.apple.mobile.installation_proxy"))
    return kServiceNotStarted;
  CIOSFileSystem files(m_pDevice->MediaAfc(), m_pDevice->TimeZoneOffset());
  int result = 0;
  for (const auto& item : items) {
    // Relaxed order is enough because only the flag's own value matters. The cancel code replaces
    // any failure kept from earlier apps.
    if (cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0)
      return CIOSFileSystem::kCopyCancelled;
    int code = kBadIdentifier;
    if (InterUsableId(item->ID)) {
      // Uses the same connection as the archive request below, and its outcome does not count: the
      // app may have no earlier archive.
      RemoveArchives(proxy.Get(), item->ID);
      CVariant options;
      // Keeps the app installed; archiving would otherwise remove it from the phone.
      options.Add("SkipUninstall", CVariant(1));
      options.Add("ArchiveType", CVariant(archiveAll ? "AlL" : "ApplicationOnly"));
      CVariant request = InterRequest("Archive", item->ID);
      request.Add("ClientOptions", options);
      std::string error;
      code = CIOSDevice::AMDSendMessage(proxy.Get(), request)
                 ? InterEndCode(InterReadReplies(proxy.Get(), &error, [](const CVariant&) {}), error, false)
                 : kSendFailed;
      // The zip is complete only once the proxy has reported so. For the ID com.example.app it is
      // /ApplicationArchives/com.example.app.zip, which is why the ID was checked before it became
      // part of a path.
      if (code == 0)
        code = InterCopy(files, kArchiveDir + item->ID + ".zip", item->Path, false);
    }
    if (code != 0)
      result = code;
  }
  return result;
}

void CIOSApp::RemoveArchives(long long connection, const std::string& bundleId) {
  std::string error;
  // The replies are read to the end although the result is dropped. Left unread, they would be
  // taken for the answer to the next request on this connection.
  if (CIOSDevice::AMDSendMessage(connection, InterRequest("RemoveArchive", bundleId)))
    InterReadReplies(connection, &error, [](const CVariant&) {});
}
