// The monitor's backup-folder requests and the device's backup summary.
#include "Kelvoro/DatabaseParse/Backup/IOSBackupRequests.h"

#include <functional>

#include "JsonCovert.h"
#include "JsonField.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"

namespace zu {
namespace backup {

namespace {

// Maps request names to operations on a backup reader. InvokeBackupRequest looks the name up in
// kRequests, checks the required member if the row names one, runs the row's lambda on a new
// CIOSBackupParse and turns its bool into a code. The lambdas fetch their paths from the request
// through the Member function, so the table itself knows nothing of JSON. BackupSummary can also
// be called directly and makes its own reader.
constexpr int kBackupUnreadable = 3004;
// A request without the database it reads, as for a request that is no JSON.
constexpr int kBadRequest = 2;

using Member = std::function<std::string(const char*)>;
using Operation = std::function<bool(CIOSBackupParse&, const Member&, std::string&)>;

// One row per request; a new request of this shape needs only a new row. Rows that leave out the
// last field get a null required, which skips the check for a missing path.
const struct {
  const char* msg;
  Operation run;
  const char* required = nullptr;  // the member naming the database read, which must not be missing or empty
} kRequests[] = {
    {"ParseBackupInfo",
     [](CIOSBackupParse&, const Member& m, std::string& out) { return BackupSummary(m("Path"), out); }},
    {"ParseBackupViewInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) { return p.LoadBackupView(m("Path"), out); }},
    {"ParseNoteBackupInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) { return p.GetNoteInfo(m("Path"), out); }},
    {"ParseContactBackupInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) { return p.GetContactInfo(m("Path"), out); }},
    {"ParseBookmarkBackupInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) { return p.GetBookmarkInfo(m("Path"), out); }},
    {"ParseVoiceMemoBackupInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) { return p.GetVoiceMemoInfo(m("Path"), out); }},
    {"ParseSMSBackupInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) {
       return p.GetSMSInfo(m("ContactPath"), m("SMSPath"), out);
     },
     "SMSPath"},
    {"ParseCallHisBackupInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) {
       return p.GetCallHistoryInfo(m("ContactPath"), m("CallHisPath"), out);
     },
     "CallHisPath"},
    {"GetAllBackupsInfo",
     [](CIOSBackupParse& p, const Member& m, std::string& out) { return p.GetAllBackupsFromDir(m("Path"), out); }},
};

}  // namespace

bool InvokeBackupRequest(const std::string& msg, const Json::Value& request, std::string& result, int& code) {
  for (const auto& entry : kRequests) {
    // The match is exact, including case; a name matching no row falls through to the final false.
    if (msg != entry.msg)
      continue;
    CIOSBackupParse reader;
    // Operations write here and not into result, so a failure cannot leave a partial answer with
    // the caller.
    std::string answer;
    const Member member = [&request](const char* name) { return zu::JsonText(request, name); };
    // Ends with code 2 before the operation runs, leaving result as it was. The return is still
    // true, because the name was recognised.
    if (entry.required && member(entry.required).empty()) {
      code = kBadRequest;
      return true;
    }
    if (!entry.run(reader, member, answer)) {
      code = kBackupUnreadable;
      return true;
    }
    // The answer may be empty on success, as for a call history without calls; code 0 tells it
    // apart from a failure.
    result = answer;
    code = 0;
    return true;
  }
  return false;
}

bool BackupSummary(const std::string& folder, std::string& json) {
  CIOSBackupParse reader;
  if (!reader.LoadBackup(folder))
    return false;
  // The folder load does not set the platform, so it is filled in here, after LoadBackup has
  // created the record and before the conversion reads it.
  reader.Info()->Platform = Tavro_DevicePlatform_IOS;
  CJsonConvert::JsonConvert(reader.Info(), json);
  return true;
}

}  // namespace backup
}  // namespace zu
