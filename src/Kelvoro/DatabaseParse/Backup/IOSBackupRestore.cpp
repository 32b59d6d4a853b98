// Backup engine: the restore session (folder checks, greeting, the restore request and the phone's requests).
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include <strings.h>
#include <sys/stat.h>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Backup/BackupLog.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"

using zu::backup::Log;

namespace {

// Runs a restore over the phone's mobilebackup2 service. Restore checks the folder, points m_root
// at it, starts the service and calls InterRestoreSession, which goes through a fixed greeting,
// sends the restore request and enters InterRestoreLoop. From then on the phone leads: the loop
// takes one message at a time and picks a handler by its name, until the phone disconnects,
// reports a final status or a step fails. m_root must be set before the session, because the loop
// uses it to find folders, and it is cleared afterwards.
const char kService[] = "com.apple.mobilebackup2";
// Returned to the caller when the restore ends without a verdict from the phone; kUnhandledStatus
// has the same value but is sent to the phone.
constexpr int kNoFinalStatus = -1;
constexpr int kUnhandledStatus = -1;
constexpr int kServiceFailed = 3000;
constexpr int kSendFailed = 3001;
constexpr int kReceiveFailed = 3002;
constexpr int kBadFolder = 3004;

// Follows links, so a link to a regular file passes; a folder or a missing path does not.
bool InterIsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Builds the two-element array that frames a message: the name first, then the body.
// InterRestoreLoop expects the same shape from the phone.
CVariant InterMessage(const char* name, const CVariant& body) {
  return CVariant(std::vector<CVariant>{CVariant(name), body});
}

}  // namespace

// Checks that the needed files exist, then reads the encryption flag. Returns 0 when the restore
// may go on; encrypted is set only in that case, so the caller must initialise it.
int CIOSBackup::InterRestoreChecks(const std::string& folder, bool& encrypted) {
  using zu::backup::FindBackupFile;
  if (!InterIsFile(FindBackupFile(folder, "Info.Plist"))) {
    Log("ParseBackupFail Info.Plist error");
    return kBadFolder;
  }
  if (!InterIsFile(FindBackupFile(folder, "Manifest.mbdb")) && !InterIsFile(FindBackupFile(folder, "Manifest.db"))) {
    Log("ParseBackupFail Manifest error");
    return kBadFolder;
  }
  if (!InterIsFile(FindBackupFile(folder, "Status.Plist"))) {
    Log("ParseBackupFail Status error");
    return kBadFolder;
  }
  const std::string manifestPath = FindBackupFile(folder, "Manifest.Plist");
  if (!InterIsFile(manifestPath)) {
    Log("ParseBackupFail Manifest.Plist error");
    return kBadFolder;
  }
  CVariant manifest;
  CCoreFoundation::ManagedPropertyListFromXMLData(manifestPath, &manifest);
  // The file exists but did not load as a dictionary, which gives -1 and not the 3004 used for
  // missing files.
  if (manifest.m_vType != VariantType_Dict)
    return kNoFinalStatus;
  std::string flag;
  GetVariantValue(manifest, "IsEncrypted", flag);
  // Only the exact text "1" counts as encrypted.
  encrypted = flag == "1";
  return 0;
}

// Each step runs only while result is still 0, so the first failure is the one returned.
int CIOSBackup::Restore(const std::string& folder, std::string& password, boost::shared_ptr<IProgressCallback> progress,
                        void* user) {
  Log("Restore begin");
  bool encrypted = false;
  int result = InterRestoreChecks(folder, encrypted);
  // Stops before the service is started, so the phone is not asked to restore something that lacks
  // its password.
  if (result == 0 && encrypted && password.empty()) {
    Log("backup file is encrypted, but no password");
    return kBadSignature;
  }
  if (result == 0 && !m_root.Reset(folder))
    result = kBadFolder;
  CIOSServiceHandle service;
  if (result == 0 && !m_root.Reset(folder)) {
    result = kBadFolder;
  } else if (result == 0 && !service.Start(*m_pDevice, kService)) {
    Log("mobilebackup2 start fail");
    result = kServiceFailed;
  } else if (result == 0) {
    std::map<std::string, CVariant> options{{"RestoreDontCopyBackup", CVariant(1)}};
    // The password is sent only for an encrypted backup; one given for a plain backup is ignored.
    if (encrypted)
      options.emplace("Password", CVariant(password));
    // Source and target are both the connected phone's identifier, whatever identifier the backup
    // folder carries.
    std::map<std::string, CVariant> request{{"MessageName", CVariant("Restore")},
                                            {"TargetIdentifier", CVariant(InterIdentifier())},
                                            {"SourceIdentifier", CVariant(InterIdentifier())},
                                            {"Options", CVariant(options)}};
    result = InterRestoreSession(service.Get(), InterMessage("DLMessageProcessMessage", CVariant(request)), folder,
                                 progress, user);
  }
  // Reached after success and failure alike, so no later operation finds this backup's folder
  // still set; the missing-password return above leaves before m_root is set.
  m_root.Clear();
  Log("Restore end");
  return result;
}

// The greeting strictly alternates, with the phone speaking first: receive, send versions,
// receive, send hello, receive, send request. Each receive takes one message off the connection,
// so leaving one out would make a later step read the wrong message. Only the arrival of these
// messages is checked, not their content.
int CIOSBackup::InterRestoreSession(long long connection, const CVariant& request, const std::string& folder,
                                    const boost::shared_ptr<IProgressCallback>& progress, void* user) {
  CVariant ignored;
  const CVariant versionsOk(
      std::vector<CVariant>{CVariant("DLMessageVersionExchange"), CVariant("DLVersionsOk"), CVariant(100)});
  if (!CIOSDevice::AMDRecvMessage(connection, ignored)) {
    Log("mobilebackup2 RecvDataFail fail");
    return kReceiveFailed;
  }
  if (!CIOSDevice::AMDSendMessage(connection, versionsOk)) {
    Log("DLMessageVersionExchange SendDataFail fail");
    return kSendFailed;
  }
  if (!CIOSDevice::AMDRecvMessage(connection, ignored)) {
    Log("DLMessageVersionExchange RecvDataFail fail");
    return kReceiveFailed;
  }
  if (!CIOSDevice::AMDSendMessage(connection, InterHello())) {
    Log("DLMessageProcessMessage SendDataFail fail");
    return kSendFailed;
  }
  if (!CIOSDevice::AMDRecvMessage(connection, ignored)) {
    Log("DLMessageProcessMessage RecvDataFail fail");
    return kReceiveFailed;
  }
  if (!CIOSDevice::AMDSendMessage(connection, request)) {
    Log("SendDataFail 2 error");
    return kSendFailed;
  }
  return InterRestoreLoop(connection, folder, progress, user);
}

// Serves the phone's requests until one ends the session. Returns 0 only for a final message with
// error code 0; handler failures map to the code of their operation.
int CIOSBackup::InterRestoreLoop(long long connection, const std::string& folder,
                                 const boost::shared_ptr<IProgressCallback>& progress, void* user) {
  const std::string id = InterIdentifier();
  for (;;) {
    int own = 0;  // a handler's cancel flag: a restore cannot be cancelled
    CVariant message;
    if (InterAwait(connection, nullptr) != 0 || !CIOSDevice::AMDRecvMessage(connection, message)) {
      Log("RecvDataFail error");
      return kReceiveFailed;
    }
    const auto* parts = message.GetP<std::vector<CVariant>>();
    // Needs at least a name and one argument, so m[0] and m[1] can be used below without further
    // size checks.
    if (!parts || parts->size() < 2 || (*parts)[0].m_vType != VariantType_String) {
      Log("IOS_DataFormatFail error");
      return kMalformed;
    }
    const std::vector<CVariant>& m = *parts;
    const std::string name = m[0].Get();
    // At most one of these two is set, depending on the type of the argument; a handler gets null
    // when the phone sent another type.
    const auto* array = m[1].GetP<std::vector<CVariant>>();
    const auto* dict = m[1].GetP<std::map<std::string, CVariant>>();
    if (name == "DLMessageDownloadFiles") {
      InterProgress(progress, user, m, 3);
      if (DealDLMessageDownloadFiles(connection, folder, array, &own) != 0) {
        Log("DownloadFilesFail error");
        return kDownloadFailed;
      }
    } else if (name == "DLContentsOfDirectory") {
      if (m[1].m_vType != VariantType_String) {
        Log("DLContentsOfDirectory error");
        return kReceiveFailed;
      }
      // The identifier lists the folder itself, the identifier and "/" a folder below it; nothing else.
      const std::string path = m[1].Get();
      // With the identifier "abc", "ABC" lists the root and "abc/x" is resolved as "x" below it.
      // "abcdef" fails the "abc/" comparison and leaves this empty, as does a path that cannot be
      // resolved.
      std::string listed;
      if (strcasecmp(path.c_str(), id.c_str()) == 0)
        listed = m_root.Path();
      else if (path.size() > id.size() && strncasecmp(path.c_str(), (id + "/").c_str(), id.size() + 1) == 0 &&
               !m_root.Resolve(path.substr(id.size() + 1), listed, true))
        listed.clear();
      DealDLContentsOfDirectory(connection, listed, &own);
    } else if (name == "DLMessageCreateDirectory") {
      if (DealDLMessageCreateDirectory(connection, folder, m[1].Get()) != 0) {
        Log("CreateDirFail error");
        return kCreateDirFailed;
      }
    } else if (name == "DLMessageUploadFiles") {
      InterProgress(progress, user, m, 2);
      const int r = DealDLMessageUploadFiles(connection, folder, nullptr, &own);
      // A malformed upload counts as a receive failure, apart from a failure to store the files.
      if (r == kMalformed)
        return kReceiveFailed;
      if (r != 0) {
        Log("UploadFilesFail error");
        return kUploadFailed;
      }
    } else if (name == "DLMessageMoveFiles" || name == "DLMessageMoveItems") {
      InterProgress(progress, user, m, 3);
      if (DealDLMessageMoveFiles(connection, folder, dict, &own) != 0) {
        Log("MoveFilesFail error");
        return kMoveFailed;
      }
    } else if (name == "DLMessageCopyItem") {
      // The third element is optional, so its presence is checked before use; a copy failure
      // shares the code for moves.
      if (DealDLMessageCopyItem(connection, folder, m[1].Get(), m.size() > 2 ? m[2].Get() : std::string()) != 0) {
        Log("CopyItemFail error");
        return kMoveFailed;
      }
    } else if (name == "DLMessageGetFreeDiskSpace") {
      DealDLMessageGetFreeDiskSpace(connection, m_root.Path());
    } else if (name == "DLMessageRemoveFiles" || name == "DLMessageRemoveItems") {
      if (DealDLMessageRemoveFiles(connection, folder, array, &own) != 0) {
        Log("ReMoveFilesFail error");
        return kRemoveFailed;
      }
    } else if (name == "DLMessageDisconnect") {
      // The phone hung up without a final message, so the outcome is neither success nor a
      // reported error.
      return kNoFinalStatus;
    } else if (name == "DLMessageProcessMessage") {
      // Starts at -1, so it cannot be taken for the success value 0 before a number has been read.
      int64_t code = -1;
      // Without an ErrorCode there is no verdict to report.
      if (!dict || dict->find("ErrorCode") == dict->end())
        return kNoFinalStatus;
      // A code that is present but cannot be read as an integer falls through and counts as a
      // failed restore.
      if (zu::VariantWideInteger(m[1], "ErrorCode", code) && code == 0)
        return 0;
      // The description is only logged; the result is the same without it.
      if (const CVariant* text = zu::VariantEntry(m[1], "ErrorDescription", VariantType_String))
        zu::backup::LogPhoneText("Restore phone status: ", text->Get());
      return kRestoreFailed;
    } else {
      zu::backup::LogPhoneText("Restore unhandled request: ", name);
      // An unknown request is answered with an error status and the loop goes on, so the phone is
      // not left without a reply.
      CIOSDevice::AMDSendMessageStatusResponse(connection, kUnhandledStatus, "Unsupported request", CVariant());
    }
  }
}
