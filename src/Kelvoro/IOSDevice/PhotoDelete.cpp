// Device object: photos deleted, the camera roll's by the companion app, the synced ones by the photo sync.
#include <string>
#include <vector>

#include "JsonCovert.h"
#include "TestWait.h"
#include "WriteLog.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/LeadingNumber.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"

namespace {

void InterLog(const char* line) { CWriteLog::Get()->WriteIOSLog(line); }

// Files the camera roll holds, which only the app deletes.
bool InterCameraRollPath(const std::string& path) {
  return path.find("DCIM") != std::string::npos || path.find("/PhotoData/CPLAssets/") != std::string::npos;
}

}  // namespace

int CIOSDevice::DeletePhoto(std::string& items) {
  InterLog("DeletePhoto begin");
  CommonPathParamList request;
  if (!CJsonConvert::JsonConvert(items, request))
    return ios_result::kBadJson;
  CommonPathParamList byApp;
  CommonPathParamList byLibrary;
  for (const auto& item : request)
    (InterCameraRollPath(item->Path) ? byApp : byLibrary).push_back(item);
  {
    boost::mutex::scoped_lock lock(m_mutexPhoto);
    ISqlitePhotoDB* library = GetPhotoLibrary();
    if (!library)
      return NoPhotoLibraryCode();
    library->GetDataBaseNew();
  }
  if (!byApp.empty()) {
    const int code = InterDeleteByApp(byApp);
    if (code != 0)
      return code;
  }
  if (byLibrary.empty()) {
    InterLog("DeletePhoto end 0");
    return 0;
  }
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = GetPhotoLibrary();
  if (!library)
    return NoPhotoLibraryCode();
  for (const auto& item : byLibrary)
    library->DeletePhoto(LeadingNumber(item->ID));  // an unknown id is skipped
  const int code = SyncPhotoLibrary(*library, boost::shared_ptr<IProgressCallback>(), nullptr);
  InterLog("DeletePhoto end");
  return code;
}

int CIOSDevice::InterDeleteByApp(const CommonPathParamList& items) {
  // Every request is made before the first is sent: a batch goes whole or not at all.
  const int count = static_cast<int>(items.size());
  std::vector<std::string> texts;
  for (const auto& item : items) {
    // The path goes without its first character: "/DCIM/..." as "DCIM/...".
    std::string text;
    if (item->HasNul() || !app_channel::RequestText(app_channel::kDeletion, item->Path.substr(1),
                                                    app_channel::TotalProgress(int(texts.size()) + 1, count), text))
      return ios_result::kBadJson;
    texts.push_back(text);
  }
  {
    boost::mutex::scoped_lock channel(m_mutexAppChannel);
    const int opened = OpenAppChannel();
    if (opened != 0)
      return opened;
    for (std::string& text : texts) {
      if (!SendMsgToApp(&m_appSocket.fd, text))
        return ios_result::kGeneralFailure;  // the connection is closed; no reply is awaited
    }
    if (!RecvMsgFromApp(&m_appSocket.fd, TestWaitSeconds(app_channel::kOpenerWaitSeconds)))
      return ios_result::kGeneralFailure;
  }
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  if (ISqlitePhotoDB* library = GetPhotoLibrary()) {
    for (const auto& item : items)
      library->DeletePhoto(LeadingNumber(item->ID));
  }
  return 0;
}
