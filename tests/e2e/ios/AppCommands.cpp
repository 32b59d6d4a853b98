// Probe commands for a device's apps.
#include "AppCommands.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "JsonText.h"
#include "Kelvoro/IOSApp/IOSApp.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ProgressRecorder.h"

namespace {

// The list a listing hands back, with the caller's text.
class CRecordList : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string& user) override {
    Json::Value list;
    // Text that does not parse is kept as a plain string, so the caller still sees what was handed
    // back.
    m_list = zu::ParseJson(json, list) ? list : Json::Value(json);
    m_user = user;
    return 0;
  }
  // Null until the callback stores something, which is how the "apps" command decides whether to
  // answer a list at all.
  Json::Value m_list;
  std::string m_user;
};

// Call this after the leading words have been extracted: it takes everything left on the line,
// inner spaces included. "apps 1 my text" gives sizes 1 and user "my text".
std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

Json::Value AppRow(const Tavro_APPInfo& app) {
  Json::Value row;
  row["ID"] = app.ID;
  row["ShowName"] = app.ShowName;
  row["AppType"] = app.AppType;
  row["Vercode"] = app.Vercode;
  row["Ver"] = app.Ver;
  row["APPPath"] = app.APPPath;
  row["Size"] = Json::Int64(app.Size);
  row["ShareDocument"] = app.ShareDocument;
  row["SignKind"] = app.SignKind;
  return row;
}

}  // namespace

bool RunAppCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  boost::shared_ptr<CRecordProgress> progress(new CRecordProgress);
  if (command == "apps") {
    int sizes = 0;
    in >> sizes;
    std::string user = Rest(in);
    boost::shared_ptr<CRecordList> list(new CRecordList);
    // The list is looked at as soon as GetApp returns, so only a callback made during the call
    // shows in the answer.
    out["rc"] = device.GetApp(sizes, list, user);
    if (!list->m_list.isNull()) {
      out["list"] = list->m_list;
      out["user"] = list->m_user;
    }
    return true;
  }
  if (command == "applist") {
    int sizes = 0;
    in >> sizes;
    CIOSApp apps(&device);
    out["rc"] = apps.GetAppList(sizes);
    out["apps"] = Json::Value(Json::arrayValue);
    for (const auto& app : apps.m_appList)
      out["apps"].append(AppRow(*app));
    return true;
  }
  std::string items;
  if (command == "appinstall") {
    items = Rest(in);
    // InstallApp needs a string variable here; its content is not reported.
    std::string unused;
    out["rc"] = device.InstallApp(items, progress, unused);
  } else if (command == "appuninstall") {
    items = Rest(in);
    out["rc"] = device.UninstallApp(items, progress);
  } else if (command == "appbackup") {
    int kind = 0;
    std::string when;
    in >> kind >> when;
    items = Rest(in);
    // "now" raises the flag before the backup starts, and the watcher then ends at once, as it
    // does for "-".
    int cancel = when == "now" ? 1 : 0;
    // Ends the watcher when the backup finishes before the file appears; without it the join below
    // could wait forever.
    std::atomic<bool> over{false};
    // Sets the flag, from another thread, once the watched file exists.
    std::thread watch([&] {
      // Checks about once a millisecond and leaves when the file exists, when the backup is over,
      // or at once if there is no file to wait for.
      while (!over && when != "-" && when != "now" && access(when.c_str(), F_OK) != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      // Tells the file's appearance apart from the other reasons for leaving the loop. The store
      // is atomic because cancel is a plain int shared with the running backup.
      if (!over && when != "-" && when != "now")
        __atomic_store_n(&cancel, 1, __ATOMIC_RELAXED);
    });
    out["rc"] = device.BackupApp(items, kind, progress, &cancel);
    // Must come before the join, and the join before cancel and when go out of scope, since the
    // thread uses both by reference.
    over = true;
    watch.join();
  } else {
    return false;
  }
  out["progress"] = progress->m_reports;
  return true;
}
