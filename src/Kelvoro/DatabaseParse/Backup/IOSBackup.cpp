// Backup engine: the backup session (attempts in a folder beside the target, greeting, the phone's requests) and
// its progress reports.
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/Backup/BackupLog.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/KelvoroModule.h"
#include "Kelvoro/MobileExportFun.h"
#include "TestWait.h"

using zu::backup::Log;

namespace {

const char kService[] = "com.apple.mobilebackup2";
const char kGoodbye[] = "All done, thanks for the memories";
constexpr long long kCaptureFreeSpace = 274877906944LL;  // the free space a capture claims (256 GiB)
constexpr int kCreateRetryMs = 2000;
constexpr int kUnhandledStatus = -1;
// A phone preparing a large or encrypted backup is silent for minutes: its wait looks at the cancel flag every
// slice, logs each report interval of silence and gives up after the setting's limit (seconds).
constexpr int kWaitSliceMs = 250;
constexpr int kStillWaitingReportMs = 120000;
const char kWaitLimitSetting[] = "BackupWaitLimitSeconds";
constexpr long long kDefaultWaitLimitSeconds = 3600;

long long InterWaitLimitSeconds() {
  const std::string text = _AtlModuleIOS.GetSetting(kWaitLimitSetting);
  char* end = nullptr;
  const long long value = text.empty() ? 0 : strtoll(text.c_str(), &end, 10);
  // The whole text must be a positive number: "600" gives 600 seconds, while "90s", "0" and "-5"
  // fall back to the default. end stays null for an empty text.
  return value > 0 && end && *end == '\0' ? value : kDefaultWaitLimitSeconds;
}

// The folder an attempt writes into, beside the target; removed unless it took the target's place.
class CAttemptFolder {
 public:
  // An empty path means that no folder was made or that Replace has moved it into place. The error
  // code overload keeps a failed removal from throwing out of the destructor.
  ~CAttemptFolder() {
    boost::system::error_code error;
    if (!m_strPath.empty())
      boost::filesystem::remove_all(m_strPath, error);
  }
  bool Make(const std::string& parent, const std::string& leaf) {
    // For parent "/b" and leaf "x" the pattern is "/b/.x.new-XXXXXX", whose last six characters
    // mkdtemp fills in place. Lying beside the target lets Replace work by renaming instead of
    // copying.
    std::string pattern = parent + "/." + leaf + ".new-XXXXXX";
    if (!mkdtemp(&pattern[0]))
      return false;
    m_strPath = pattern;
    return true;
  }
  // Empties the folder (the start of every attempt).
  bool Renew() {
    boost::system::error_code error;
    // The folder comes back under the same name, so the path held by the session stays valid, and
    // no file of a failed attempt mixes with the next one.
    boost::filesystem::remove_all(m_strPath, error);
    return !error && mkdir(m_strPath.c_str(), 0700) == 0;
  }
  // Puts the folder in the target's place; an earlier target goes only once it is replaced.
  bool Replace(const std::string& target) {
    boost::system::error_code error;
    std::string old;
    if (boost::filesystem::exists(target, error)) {
      // mkdtemp reserves a free name by making an empty folder, and rename may put a folder over
      // an empty one.
      old = target + ".old-XXXXXX";
      if (!mkdtemp(&old[0]))
        return false;
      if (rename(target.c_str(), old.c_str()) != 0) {
        // Removes the empty reservation; the target has not been touched.
        rmdir(old.c_str());
        return false;
      }
    }
    if (rename(m_strPath.c_str(), target.c_str()) != 0) {
      // The target's name is vacant at this point, so the earlier backup is moved back. The
      // attempt's path stays set and the destructor removes that folder.
      if (!old.empty())
        rename(old.c_str(), target.c_str());
      return false;
    }
    // From here on the folder is the target; a path left set would give the destructor something
    // to remove.
    m_strPath.clear();
    // The new backup is already in place, so a failure to delete the old one does not change the
    // result.
    if (!old.empty())
      boost::filesystem::remove_all(old, error);
    return true;
  }
  const std::string& Path() const { return m_strPath; }

 private:
  std::string m_strPath;
};

// The messages come from the phone and may be shorter than expected; a missing element gives null
// instead of a read past the end.
const CVariant* InterItem(const std::vector<CVariant>& items, size_t index) {
  return index < items.size() ? &items[index] : nullptr;
}

// Element index as a text, array or dictionary; null when it is none.
std::string InterText(const std::vector<CVariant>& items, size_t index) {
  const CVariant* item = InterItem(items, index);
  return item && item->m_vType == VariantType_String ? item->Get() : std::string();
}
const std::vector<CVariant>* InterArray(const std::vector<CVariant>& items, size_t index) {
  const CVariant* item = InterItem(items, index);
  return item ? item->GetP<std::vector<CVariant>>() : nullptr;
}
const std::map<std::string, CVariant>* InterDict(const std::vector<CVariant>& items, size_t index) {
  const CVariant* item = InterItem(items, index);
  return item ? item->GetP<std::map<std::string, CVariant>>() : nullptr;
}

bool InterIs(const std::string& name, const char* expected) { return strcasecmp(name.c_str(), expected) == 0; }

}  // namespace

// Made once in Backup and shared by its attempts. The pointers are borrowed from Backup's caller
// and must outlive the call.
struct CIOSBackup::Session {
  std::string folder;  // the attempt's folder
  boost::shared_ptr<IProgressCallback> progress;
  int* cancel;
  void* user;
  std::map<std::string, std::string>* wanted;
  // A null or empty map means an ordinary backup. In a capture the loop answers the free-space
  // request with a fixed figure and ends at the first move request.
  bool Capture() const { return wanted && !wanted->empty(); }
};

// A message is an array whose first element names its kind and whose second holds the body;
// InterLoop expects the same shape from the reply.
CVariant CIOSBackup::InterHello() {
  std::vector<CVariant> versions{CVariant(2.0), CVariant(2.1)};
  std::map<std::string, CVariant> body{{"MessageName", CVariant("Hello")},
                                       {"SupportedProtocolVersions", CVariant(versions)}};
  return CVariant(std::vector<CVariant>{CVariant("DLMessageProcessMessage"), CVariant(body)});
}

CIOSBackup::CIOSBackup(CIOSDevice* device) : m_pDevice(device) {}

CIOSBackup::~CIOSBackup() = default;

std::string CIOSBackup::InterIdentifier() {
  std::string id;
  m_pDevice->GetIdentify(id);
  return id;
}

void CIOSBackup::InterProgress(const boost::shared_ptr<IProgressCallback>& progress, void* user,
                               const std::vector<CVariant>& message, size_t index) {
  const CVariant* value = InterItem(message, index);
  // Other number kinds are passed over without a report. The position of the value differs by
  // request, which is why callers give the index: 2 for uploads, 3 for downloads.
  if (progress && value && value->m_vType == VariantType_Double)
    progress->OnProgress(1, 1, static_cast<const char*>(user), 100.0f, static_cast<float>(value->Get<double>()));
}

int CIOSBackup::Backup(const std::string& folder, boost::shared_ptr<IProgressCallback> progress, int* cancel,
                       void* user, std::map<std::string, std::string>* wanted) {
  Log("backup start");
  m_strFolder = folder;
  std::string target = folder;
  // With a trailing "/" the last path component would not be the folder's name. A lone "/" is kept
  // so that the check below can refuse it.
  while (target.size() > 1 && target.back() == '/')
    target.pop_back();
  const boost::filesystem::path targetPath(target);
  const std::string leaf = targetPath.filename().string();
  std::string parent = targetPath.parent_path().string();
  if (parent.empty())
    parent = ".";
  struct stat info;
  // lstat looks at the entry itself, so a link to a folder is not taken for a folder and is
  // refused.
  const bool exists = lstat(target.c_str(), &info) == 0;
  boost::system::error_code error;
  // Replace later deletes what stands at the target, so an existing one must be an empty folder or
  // a recognised backup. This comes before anything is created, and a refusal leaves the disk as
  // it was.
  if (target.empty() || leaf == "." || leaf == ".." || leaf == "/" ||
      (exists && (!S_ISDIR(info.st_mode) ||
                  (!boost::filesystem::is_empty(target, error) && !zu::backup::IsBackupFolder(target))))) {
    Log("backup folder refused: not a backup folder");
    return kFileFailed;
  }
  // An existing parent is left alone: create_directories refuses "." (the parent of a bare folder name).
  if (!boost::filesystem::is_directory(parent, error)) {
    boost::filesystem::create_directories(parent, error);
    if (error) {
      // One more try after a pause of two seconds; error then holds the outcome of the second try.
      std::this_thread::sleep_for(std::chrono::milliseconds(kCreateRetryMs));
      boost::filesystem::create_directories(parent, error);
    }
  }
  CAttemptFolder attempt;
  if (error || !attempt.Make(parent, leaf)) {
    Log("backup folder could not be made");
    return kFileFailed;
  }
  Session session{attempt.Path(), progress, cancel, user, wanted};
  int result = kDeviceError;
  // The starting value lets the first attempt run. Another attempt follows only on kDeviceError,
  // and each begins with an empty folder.
  for (int i = 0; i < kAttempts && result == kDeviceError; ++i)
    result = attempt.Renew() ? InterAttempt(session) : kFileFailed;
  // Must be read before Clear empties it. This is the resolved path of the attempt's folder, the
  // start by which copies inside it are recognised below.
  const std::string attemptRoot = m_root.Path();
  m_root.Clear();
  // kAllArrived counts as success only for a caller that passed a map, even though the phone's
  // backup was not finished.
  const bool done = result == 0 || (wanted && result == kAllArrived);
  if (done && !attempt.Replace(target)) {
    Log("backup folder could not be replaced");
    // Set before the map is handled, so that its paths are cleared as for other failures.
    result = kFileFailed;
  }
  if (wanted) {
    // The copies now lie in the target folder; none of a failed backup stays.
    const std::string finalRoot = boost::filesystem::canonical(parent, error).string() + "/" + leaf;
    // A path inside the attempt's folder gets the target's start in exchange:
    // "/b/.x.new-Ab12Cd/3f/name" becomes "/b/x/3f/name". Empty entries and paths elsewhere stay as
    // they are.
    for (auto& entry : *wanted) {
      if (result != 0 && result != kAllArrived)
        entry.second.clear();
      else if (!entry.second.empty() && !attemptRoot.empty() &&
               entry.second.compare(0, attemptRoot.size(), attemptRoot) == 0)
        entry.second = finalRoot + entry.second.substr(attemptRoot.size());
    }
  }
  Log("backup end");
  return result;
}

int CIOSBackup::InterAwait(long long connection, int* cancel) {
  using Clock = std::chrono::steady_clock;
  // The limit counts from the start of this wait, so the phone gets the full time again for its
  // next request.
  const Clock::time_point start = Clock::now();
  const Clock::time_point limit = start + std::chrono::seconds(InterWaitLimitSeconds());
  const auto report = std::chrono::milliseconds(TestWaitMs(kStillWaitingReportMs));
  Clock::time_point nextReport = start + report;
  for (;;) {
    const int ready = CMobileExportFun::get_instance()->AMDServiceConnectionWaitForData(connection, kWaitSliceMs);
    // Positive means data is ready, negative a broken connection, and 0 a slice that passed in
    // silence. The cancel flag is looked at after silent slices only.
    if (ready != 0)
      return ready > 0 ? 0 : kReceiveFailed;
    if (InterCancelled(cancel))
      return kCancelled;
    const Clock::time_point now = Clock::now();
    if (now >= limit) {
      Log("backup phone silent past the wait limit");
      return kReceiveFailed;
    }
    if (now >= nextReport) {
      Log("backup phone silent, still waiting");
      // Advanced from the planned time and not from now, so the reports do not drift by the length
      // of a slice.
      nextReport += report;
    }
  }
}

int CIOSBackup::InterAttempt(Session& session) {
  CIOSServiceHandle service;
  // Without a started service there is no connection to say goodbye on, so this failure returns
  // directly.
  if (!service.Start(*m_pDevice, kService)) {
    Log("backup mobilebackup2 start fail");
    return kStartFailed;
  }
  const long long connection = service.Get();
  int result = 0;
  // The steps depend on their order: versions are agreed before other messages, and the root is
  // resolved after Renew has made the folder again.
  if (!CIOSDevice::DLVersionExchange(connection, 100, 0)) {
    Log("backup DLVersionError");
    result = kVersionFailed;
  } else if (!m_root.Reset(session.folder)) {
    result = kFileFailed;
  } else {
    // Written before the phone sends its requests, so that even a capture that ends early leaves a
    // folder IsBackupFolder can recognise.
    WriteBackupInfoPlist(session.folder);
    result = InterLoop(session, connection);
  }
  // Reached after failures as well as success once the service has started; the result is already
  // fixed.
  CIOSDevice::DisconnectService(connection, kGoodbye);
  return result;
}

int CIOSBackup::InterLoop(Session& session, long long connection) {
  if (!CIOSDevice::AMDSendMessage(connection, InterHello())) {
    Log("backup SendDataFail");
    return kSendFailed;
  }
  CVariant reply;
  CIOSDevice::AMDRecvMessage(connection, reply);
  const auto* items = reply.GetP<std::vector<CVariant>>();
  // The result of the receive is not looked at; a reply without an array of two elements ends
  // here.
  if (!items || items->size() < 2) {
    Log("backup IOS_DataFormatFail 0");
    return kMalformed;
  }
  if (!InterIs(InterText(*items, 0), "DLMessageProcessMessage")) {
    Log("backup IOS_DataFormatFail 1");
    return kMalformed;
  }
  int64_t code = -1;
  // A reply without a readable ErrorCode is refused just like one that reports an error.
  if (!zu::VariantWideInteger((*items)[1], "ErrorCode", code) || code != 0) {
    Log("backup IOS_DataFormatFail 2");
    return kMalformed;
  }
  std::map<std::string, CVariant> request{{"MessageName", CVariant("Backup")},
                                          {"TargetIdentifier", CVariant(InterIdentifier())}};
  if (!CIOSDevice::AMDSendMessage(
          connection, CVariant(std::vector<CVariant>{CVariant("DLMessageProcessMessage"), CVariant(request)}))) {
    Log("backup DLMessageProcessMessage SendDataFail");
    return kSendFailed;
  }
  const std::string& folder = session.folder;
  int* cancel = session.cancel;
  for (;;) {
    // Made anew for each request; parts and m point into it and must not be kept beyond this turn.
    CVariant message;
    const int waited = InterAwait(connection, cancel);
    if (waited == kCancelled)
      return kCancelled;
    if (waited != 0 || !CIOSDevice::AMDRecvMessage(connection, message)) {
      Log("backup RecvDataFail 2");
      return kReceiveFailed;
    }
    // InterAwait returns without looking at the flag when data is ready, so sessions with a
    // progress callback check it again here.
    if (session.progress && InterCancelled(cancel))
      return kCancelled;
    const auto* parts = message.GetP<std::vector<CVariant>>();
    if (!parts || parts->empty() || (*parts)[0].m_vType != VariantType_String) {
      Log("backup IOS_DataFormatFail error");
      return kMalformed;
    }
    const std::vector<CVariant>& m = *parts;
    const std::string name = m[0].Get();
    if (InterIs(name, "DLMessageDownloadFiles")) {
      InterProgress(session.progress, session.user, m, 3);
      const int r = DealDLMessageDownloadFiles(connection, folder, InterArray(m, 1), cancel);
      // Cancelling keeps its own code, while other failures are folded into one code for the
      // request.
      if (r == kCancelled)
        return kCancelled;
      if (r != 0) {
        Log("backup DownloadFilesFail error");
        return kDownloadFailed;
      }
    } else if (InterIs(name, "DLContentsOfDirectory")) {
      // Other results are ignored: a listing that fails does not end the session.
      if (DealDLContentsOfDirectory(connection, m_root.Path(), cancel) == kCancelled)
        return kCancelled;
    } else if (InterIs(name, "DLMessageGetFreeDiskSpace")) {
      if (session.Capture())
        CIOSDevice::AMDSendMessageStatusResponse(connection, 0, std::string(), CVariant(kCaptureFreeSpace));
      else
        DealDLMessageGetFreeDiskSpace(connection, folder);
    } else if (InterIs(name, "DLMessageCreateDirectory")) {
      InterProgress(session.progress, session.user, m, 3);
      if (DealDLMessageCreateDirectory(connection, folder, InterText(m, 1)) != 0) {
        Log("backup CreateDirFail error");
        return kCreateDirFailed;
      }
    } else if (InterIs(name, "DLMessageUploadFiles")) {
      InterProgress(session.progress, session.user, m, 2);
      const int result = DealDLMessageUploadFiles(connection, folder, session.wanted, cancel);
      if (result == kAllArrived) {
        // A last report of 100 percent is sent only when the phone's message carried a progress
        // value itself.
        const CVariant* value = InterItem(m, 2);
        if (session.progress && value && value->m_vType == VariantType_Double)
          session.progress->OnProgress(1, 1, static_cast<const char*>(session.user), 100.0f, 100.0f);
        return result;
      }
      // Passed on unchanged and not folded into one code, so a kDeviceError from here would make
      // Backup start another attempt.
      if (result != 0)
        return result;
    } else if (InterIs(name, "DLMessageMoveFiles") || InterIs(name, "DLMessageMoveItems")) {
      // The move is not carried out; the capture ends here, and Backup treats the code as success.
      if (session.Capture())
        return kAllArrived;
      InterProgress(session.progress, session.user, m, 3);
      const int r = DealDLMessageMoveFiles(connection, folder, InterDict(m, 1), cancel);
      if (r == kCancelled)
        return kCancelled;
      if (r != 0) {
        Log("backup MoveFilesFail error");
        return kMoveFailed;
      }
    } else if (InterIs(name, "DLMessageCopyItem")) {
      // Shares its code with failed moves, so the log line is what tells the two apart.
      if (DealDLMessageCopyItem(connection, folder, InterText(m, 1), InterText(m, 2)) != 0) {
        Log("backup CopyItemFail error");
        return kMoveFailed;
      }
    } else if (InterIs(name, "DLMessageRemoveFiles") || InterIs(name, "DLMessageRemoveItems")) {
      InterProgress(session.progress, session.user, m, 3);
      const int r = DealDLMessageRemoveFiles(connection, folder, InterArray(m, 1), cancel);
      if (r == kCancelled)
        return kCancelled;
      if (r != 0) {
        Log("backup ReMoveFilesFail error");
        return kRemoveFailed;
      }
    } else if (InterIs(name, "DLMessageDisconnect")) {
      // The outcome is reported through DLMessageProcessMessage; a phone that leaves before it has
      // not confirmed the backup.
      Log("backup disconnected before its final status");
      return kReceiveFailed;
    } else if (InterIs(name, "DLMessageProcessMessage")) {
      // Ends the loop whatever the status is. The dictionary is null when the message has none.
      return DealDLMessageProcessMessage(connection, InterDict(m, 1));
    } else {
      zu::backup::LogPhoneText("backup unhandled request: ", name);
      // The phone gets an error status instead of silence, and the loop goes on with its next
      // request.
      CIOSDevice::AMDSendMessageStatusResponse(connection, kUnhandledStatus, "Unsupported request", CVariant());
    }
  }
}
