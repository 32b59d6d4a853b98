// The app manager of one device: the installed apps from its installation proxy, and their installation, removal
// and archiving. External synchronization required (the device object's apps lock).
#pragma once

#include <functional>

#include "Ostrana/ITavroDevice.h"
#include "Records/TavroDeviceItems.h"
#include "Variant.h"

class CIOSDevice;

class CIOSApp {
 public:
  // Result codes beyond the service codes.
  static constexpr int kBadIdentifier = 2;  // a bundle identifier of other characters than [A-Za-z0-9._-]
  static constexpr int kVerificationFailed = 6009;
  static constexpr int kInspectionFailed = 6010;
  static constexpr int kExtractionFailed = 6011;
  // Phone paths of the staged package and of the archives ("<dir><id>.zip").
  static constexpr const char* kStagedPackage = "/PublicStaging/tmp.ipa";
  static constexpr const char* kArchiveDir = "/ApplicationArchives/";

  explicit CIOSApp(CIOSDevice* device) : m_pDevice(device) {}
  CIOSApp(const CIOSApp&) = delete;
  CIOSApp& operator=(const CIOSApp&) = delete;

  // Refills the list with every app the proxy reports, user and system apps, in its order (with their disk
  // usage when withSizes is non-zero): 0; 3000 no proxy, 3001 the request was not sent, 3002 a reply was missing
  // or not a dictionary, 3003 the proxy answered "Error". The apps read before a failure stay in the list.
  int GetAppList(int withSizes);

  // Each operation works through its items in order on one proxy connection; a failed item never stops the
  // others. The result is the code of the last item that failed (0 when none did), or 3000 without a proxy.
  // Installs the packages of the items' "Path" (staged at kStagedPackage), reporting (items, item number, the
  // item's "Param", 100 per item, 100 per earlier item + the phone's percentage). Codes of an item: the copy's
  // for a failed upload, 3001 a failed send, 3002 a broken reply, 6009-6011 for the three refusals, 3003 another.
  int InstallApp(const CommonPathParamList& items, const TavroProgress& progress);
  // Removes the apps of the items' "ID", reporting (items, item number, the item's "Param", 0, 0) before each.
  int UninstallApp(const CommonPathParamList& items, const TavroProgress& progress);
  // Has the phone archive the apps of the items' "ID" (the whole archive when archiveAll is non-zero) and copies
  // each archive to the item's "Path"; an archive that did not finish gives 3003 (3002 on a broken reply), a
  // failed copy its code. A cancel flag seen set before an app gives 1 at once.
  int BackupApp(const CommonPathParamList& items, int archiveAll, const TavroProgress& progress, int* cancel);
  // Asks the proxy on the connection to remove the app's earlier archive.
  void RemoveArchives(long long connection, const std::string& bundleId);

  Tavro_APPInfoList m_appList;

 private:
  // How a reply loop ended.
  enum class InterEnd { Complete, Error, Broken };
  // Reads replies until "Status" "Complete", an "Error" (its text into *error, when it is one) or a reply that
  // is missing or not a dictionary; every other reply goes to `each` first.
  static InterEnd InterReadReplies(long long connection, std::string* error,
                                   const std::function<void(const CVariant&)>& each);
  // The code of an ended exchange: 0, 3002, or for an "Error" the word's code (3003 for other words).
  static int InterEndCode(InterEnd end, const std::string& error, bool installWords);

  CIOSDevice* m_pDevice;  // not owned
};
