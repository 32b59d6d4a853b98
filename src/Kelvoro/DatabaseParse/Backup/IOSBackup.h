// The backup engine of one device: full backups and selective captures into a folder, and restores from one, over
// the phone's "com.apple.mobilebackup2" DeviceLink service.
// While the connection lives a silent phone is waited for (it may prepare a backup for minutes), up to the
// setting "BackupWaitLimitSeconds" (default an hour) per message; the cancel flag and a disconnect end the wait.
// One call at a time per engine, on the caller's thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"
#include "Ostrana/ITavroBackup.h"
#include "Variant.h"

class CIOSDevice;

class CIOSBackup final : public ITavroBackup {
 public:
  // Result codes beside the shared ones.
  static constexpr int kCancelled = 1;
  static constexpr int kRestoreFailed = 6;  // the phone's final status of a restore carried an error
  static constexpr int kFileFailed = 10;    // a local folder or file could not be made, written or replaced
  static constexpr int kStartFailed = 2003;
  static constexpr int kVersionFailed = 2004;
  static constexpr int kSendFailed = 2006;
  static constexpr int kReceiveFailed = 2007;
  static constexpr int kMalformed = 2008;
  static constexpr int kAllArrived = 2010;
  static constexpr int kBadSignature = 3005;  // a captured database is no database; in a restore: no password
  static constexpr int kDownloadFailed = 3007;
  static constexpr int kCreateDirFailed = 3008;
  static constexpr int kUploadFailed = 3009;
  static constexpr int kMoveFailed = 3010;
  static constexpr int kRemoveFailed = 3011;
  static constexpr int kNoSpace = 6002;
  static constexpr int kDeviceError = 100000;
  static constexpr int kAttempts = 3;  // backups whose phone reported a general error (100000)

  explicit CIOSBackup(CIOSDevice* device);
  ~CIOSBackup();
  CIOSBackup(const CIOSBackup&) = delete;
  CIOSBackup& operator=(const CIOSBackup&) = delete;

  // A full backup (no wanted map) or a selective capture: wanted maps device paths (or "NoteStore.sqlite",
  // "Library/Safari/History.db") to "", and each value becomes the local copy of the file that arrived. The attempt
  // runs in a new folder beside the given one, which replaces it only on success (0, or 2010 for a capture).
  int Backup(const std::string& folder, boost::shared_ptr<IProgressCallback> progress, int* cancel, void* user,
             std::map<std::string, std::string>* wanted) override;
  int Restore(const std::string& folder, std::string& password, boost::shared_ptr<IProgressCallback> progress,
              void* user) override;

  // Writes "Info.plist" (device identity, iTunes files and settings, an empty "Applications") into the folder;
  // always true.
  bool WriteBackupInfoPlist(const std::string& folder);

  // Handlers of the phone's requests. Names are confined to the session's folder (m_root).
  int DealDLMessageDownloadFiles(long long connection, const std::string& folder, const std::vector<CVariant>* names,
                                 int* cancel);
  // Lists the folder ("" lists nothing).
  int DealDLContentsOfDirectory(long long connection, const std::string& folder, int* cancel);
  int DealDLMessageGetFreeDiskSpace(long long connection, const std::string& folder);
  int DealDLMessageCreateDirectory(long long connection, const std::string& folder, const std::string& name);
  int DealDLMessageMoveFiles(long long connection, const std::string& folder,
                             const std::map<std::string, CVariant>* moves, int* cancel);
  // Copies a file or folder inside the folder, replacing what the target name held; a missing source copies
  // nothing.
  int DealDLMessageCopyItem(long long connection, const std::string& folder, const std::string& from,
                            const std::string& to);
  int DealDLMessageRemoveFiles(long long connection, const std::string& folder, const std::vector<CVariant>* names,
                               int* cancel);
  int DealDLMessageProcessMessage(long long connection, const std::map<std::string, CVariant>* status);
  // 0 the stream ended (answered), 1 cancelled, 2010 capture complete, 3005 a database failed its signature test,
  // 2008 a name above the bound (the stream is out of step), 10 a stored file could not be written.
  int DealDLMessageUploadFiles(long long connection, const std::string& folder,
                               std::map<std::string, std::string>* wanted, int* cancel);

  // The raw stream between the messages.
  int SendString(long long connection, const std::string& text);
  int SendFileBuffer(long long connection, const unsigned char* data, int length, unsigned char code);
  // "" on failure; a length above zu::backup::kMaxNameLength also sets m_bMalformedName.
  std::string RecvString(long long connection);
  unsigned char AMDRecv1ByteLength(long long connection);

 private:
  struct Session;
  // The host's cancel flag holds 1; it may be written from another thread while a call runs.
  static bool InterCancelled(const int* cancel) { return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) == 1; }
  // ["DLMessageProcessMessage", {"MessageName": "Hello", "SupportedProtocolVersions": [2.0, 2.1]}]
  static CVariant InterHello();
  int InterAttempt(Session& session);
  // Waits until the phone's next message can be read: 0, kCancelled (the flag set while the phone is silent) or
  // kReceiveFailed (the connection failed, or the wait limit passed).
  int InterAwait(long long connection, int* cancel);
  int InterLoop(Session& session, long long connection);
  int InterRestoreChecks(const std::string& folder, bool& encrypted);
  // Version answer, Hello, the restore request, then the phone's requests.
  int InterRestoreSession(long long connection, const CVariant& request, const std::string& folder,
                          const boost::shared_ptr<IProgressCallback>& progress, void* user);
  int InterRestoreLoop(long long connection, const std::string& folder,
                       const boost::shared_ptr<IProgressCallback>& progress, void* user);
  void InterProgress(const boost::shared_ptr<IProgressCallback>& progress, void* user,
                     const std::vector<CVariant>& message, size_t index);
  // The local path of a phone name: one (case-insensitive) occurrence of prefix removed, confined to m_root.
  bool InterLocal(const std::string& name, const std::string& prefix, std::string& local, bool allowRoot = false);
  // Reads the rest of one file's blocks into the open file (none: dropped). False when the file ended by an error
  // block or the stream broke; writeFailed tells a refused write.
  bool InterReceiveFile(long long connection, int fd, int* cancel, bool& cancelled, bool& writeFailed);
  std::string InterIdentifier();

  CIOSDevice* m_pDevice;
  std::string m_strFolder;
  std::map<std::string, std::string> m_mapFallbackImages;
  zu::backup::CBackupRoot m_root;          // the folder of the running session
  std::vector<unsigned char> m_vecBuffer;  // payloads, at most zu::backup::kPayloadBuffer bytes
  bool m_bMalformedName = false;
};

// The text of a dictionary's text, date ("YYYY/MM/DD hh:mm:ss") or boolean ("1"/"0", kind 11 or 2) entry; false
// otherwise.
bool GetVariantValue(const CVariant& dict, const std::string& key, std::string& text);
