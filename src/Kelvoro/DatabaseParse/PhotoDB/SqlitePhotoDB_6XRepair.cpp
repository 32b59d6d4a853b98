// The photo database repair: the repair folder of the phone, computer copies of the synced photos, prepared rows
// added to a copy of the database, and the write-back, which replaces the phone's files only once each one has
// arrived whole under a temporary name.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <thread>

#include "Kelvoro/DatabaseParse/PhotoDB/RepairFiles.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/KelvoroModule.h"
#include "filesystem/dir_utility.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace pu = zu::filesystem::path_utility;

namespace {

constexpr mode_t kPrivateMode = 0700;
// An asset copy is named by its UUID and the extension of its file name, when that is short and plain.
constexpr size_t kLongestExtension = 8;
// Suffixes of a copy that has not arrived whole yet, on the computer and on the phone.
const char kPartialSuffix[] = ".part";
const char kUploadSuffix[] = ".upload";
const char kWorkCopyName[] = "Photos.sqlite0";

const char kInsertAsset[] =
    "INSERT INTO ZGENERICASSET(Z_ENT, Z_OPT, ZAVALANCHEPICKTYPE, ZCLOUDDOWNLOADREQUESTS, ZCLOUDLOCALSTATE, "
    "ZCLOUDPLACEHOLDERKIND, ZCOMPLETE, ZFAVORITE, ZHASADJUSTMENTS, ZHEIGHT, ZHIDDEN, ZHIGHDYNAMICRANGETYPE, ZKIND, "
    "ZKINDSUBTYPE, ZORIENTATION, ZSAVEDASSETTYPE, ZTHUMBNAILINDEX, ZTRASHEDSTATE, ZVIDEOCPDURATIONVALUE, "
    "ZVIDEOCPVISIBILITYSTATE, ZVISIBILITYSTATE, ZWIDTH, ZADDITIONALATTRIBUTES, ZMOMENT, Z_FOK_MOMENT, ZADDEDDATE, "
    "ZDATECREATED, ZDURATION, ZMODIFICATIONDATE, ZSORTTOKEN, ZDIRECTORY, ZFILENAME, ZUNIFORMTYPEIDENTIFIER, ZUUID) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, "
    "?23, ?24, ?25, ?26, ?27, ?28, ?29, ?30, ?31, ?32, ?33, ?34)";

const char kInsertAttributes[] =
    "INSERT INTO ZADDITIONALASSETATTRIBUTES(Z_ENT, Z_OPT, ZCAMERACAPTUREDEVICE, ZCLOUDAVALANCHEPICKTYPE, "
    "ZCLOUDKINDSUBTYPE, ZEMBEDDEDTHUMBNAILHEIGHT, ZEMBEDDEDTHUMBNAILLENGTH, ZEMBEDDEDTHUMBNAILOFFSET, "
    "ZEMBEDDEDTHUMBNAILWIDTH, ZEXTERNALUSAGEINTENT, ZLOCATIONHASH, ZORIGINALFILESIZE, ZORIGINALHEIGHT, "
    "ZORIGINALORIENTATION, ZORIGINALRESOURCECHOICE, ZORIGINALWIDTH, ZREVERSELOCATIONDATAISVALID, "
    "ZSHIFTEDLOCATIONISVALID, ZUPLOADATTEMPTS, ZVIDEOCPDISPLAYTIMESCALE, ZVIDEOCPDISPLAYVALUE, "
    "ZVIDEOCPDURATIONTIMESCALE, ZASSET, Z23_ASSET, ZEXIFTIMESTAMPSTRING, ZORIGINALFILENAME, ZORIGINALPATH, "
    "ZORIGINALHASH) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, "
    "?20, ?21, ?22, ?23, ?24, ?25, ?26, ?27, ?28);";

const char kCountTriggers[] = "select count(*) from sqlite_master where type = 'trigger'";

// A folder of our own: made when missing, a real folder (no link) owned by this user, private.
bool InterPrivateFolder(const std::string& path) {
  zu::filesystem::dir_utility::make_dir_tree(path.c_str(), kPrivateMode);
  std::string real = path;
  while (real.size() > 1 && real.back() == '/')
    real.pop_back();
  struct stat st {};
  return lstat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         ((st.st_mode & 0777) == kPrivateMode || chmod(real.c_str(), kPrivateMode) == 0);
}

// The extension of a phone file name when it is short and made of letters and digits, else "".
std::string InterPlainExtension(const std::string& name) {
  const std::string ext = pu::get_file_ext(name.c_str());
  if (ext.size() > kLongestExtension)
    return std::string();
  for (unsigned char c : ext) {
    if (!std::isalnum(c))
      return std::string();
  }
  return ext;
}

// Uploads the computer file under a temporary name, checks the size that arrived and moves it into place; a failure
// leaves the phone's file as it was.
bool InterUploadInPlace(CIOSFileSystem& files, const std::string& local, const std::string& target) {
  const long long size = zu::filesystem::file_utility::get_filesize(local.c_str());
  if (size < 0)
    return false;
  const std::string upload = target + kUploadSuffix;
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  param->m_strSrcPath = local;
  param->m_strDstName = upload;
  Tavro_FileInfo arrived;
  if (files.CopyFileToDevice(param) == 0 && files.GetFileInfo(upload, arrived) &&
      arrived.Size == static_cast<unsigned long long>(size) && files.RenameFile(upload, target))
    return true;
  files.DeleteFile(upload);
  return false;
}

void InterBindAsset(CSqliteOperator& op, const ZGENERICASSETS& r) {
  op << r.Z_ENT << r.Z_OPT << r.ZAVALANCHEPICKTYPE << r.ZCLOUDDOWNLOADREQUESTS << r.ZCLOUDLOCALSTATE
     << r.ZCLOUDPLACEHOLDERKIND << r.ZCOMPLETE << r.ZFAVORITE << r.ZHASADJUSTMENTS << r.ZHEIGHT << r.ZHIDDEN
     << r.ZHIGHDYNAMICRANGETYPE << r.ZKIND << r.ZKINDSUBTYPE << r.ZORIENTATION << r.ZSAVEDASSETTYPE << r.ZTHUMBNAILINDEX
     << r.ZTRASHEDSTATE << r.ZVIDEOCPDURATIONVALUE << r.ZVIDEOCPVISIBILITYSTATE << r.ZVISIBILITYSTATE << r.ZWIDTH
     << r.ZADDITIONALATTRIBUTES << r.ZMOMENT << r.Z_FOK_MOMENT << r.ZADDEDDATE << r.ZDATECREATED << r.ZDURATION
     << r.ZMODIFICATIONDATE << r.ZSORTTOKEN << r.ZDIRECTORY << r.ZFILENAME << r.ZUNIFORMTYPEIDENTIFIER << r.ZUUID;
}

void InterBindAttributes(CSqliteOperator& op, const ZADDITIONALASSETATTRS& r) {
  op << r.Z_ENT << r.Z_OPT << r.ZCAMERACAPTUREDEVICE << r.ZCLOUDAVALANCHEPICKTYPE << r.ZCLOUDKINDSUBTYPE
     << r.ZEMBEDDEDTHUMBNAILHEIGHT << r.ZEMBEDDEDTHUMBNAILLENGTH << r.ZEMBEDDEDTHUMBNAILOFFSET
     << r.ZEMBEDDEDTHUMBNAILWIDTH << r.ZEXTERNALUSAGEINTENT << r.ZLOCATIONHASH << r.ZORIGINALFILESIZE
     << r.ZORIGINALHEIGHT << r.ZORIGINALORIENTATION << r.ZORIGINALRESOURCECHOICE << r.ZORIGINALWIDTH
     << r.ZREVERSELOCATIONDATAISVALID << r.ZSHIFTEDLOCATIONISVALID << r.ZUPLOADATTEMPTS << r.ZVIDEOCPDISPLAYTIMESCALE
     << r.ZVIDEOCPDISPLAYVALUE << r.ZVIDEOCPDURATIONTIMESCALE << r.ZASSET << r.Z23_ASSET << r.ZEXIFTIMESTAMPSTRING
     << r.ZORIGINALFILENAME << r.ZORIGINALPATH;
  CSqliteOperator::tagBlob hash;
  const auto* bytes = r.ZORIGINALHASH.GetP<boost::shared_array<unsigned char>>();
  if (r.ZORIGINALHASH.m_vType == VariantType_Buffer && bytes != nullptr)
    hash.SetData(bytes->get(), r.ZORIGINALHASH.m_nBufLen);
  op << hash;
}

}  // namespace

bool CSqlitePhotoDB_6X::InterRepairFolder(std::string& folder) {
  const std::string udid = Device ? Device->m_strUDID : std::string();
  if (udid.empty() || udid.find_first_not_of("0123456789ABCDEFabcdef-") != std::string::npos)
    return false;
  const std::string parent = pu::get_upper_dir(_AtlModuleIOS.m_strWorkDir.c_str());
  const std::string temp = pu::combine(parent.c_str(), "temp", "/") + "/";
  folder = temp + udid + "/";
  RepairDbPath = folder + "Photos.sqlite";
  RepairShmPath = folder + "Photos.sqlite-shm";
  RepairWalPath = folder + "Photos.sqlite-wal";
  return InterPrivateFolder(temp) && InterPrivateFolder(folder);
}

bool CSqlitePhotoDB_6X::InterFetchDatabase() {
  unlink(RepairShmPath.c_str());
  unlink(RepairWalPath.c_str());
  if (InterCopyFromPhone(kPhoneDb, RepairDbPath) != 0)
    return false;
  InterCopyFromPhone(kPhoneShm, RepairShmPath);
  InterCopyFromPhone(kPhoneWal, RepairWalPath);
  return true;
}

bool CSqlitePhotoDB_6X::GetDataBaseNew() {
  std::string folder;
  if (!InterRepairFolder(folder) || !InterFetchDatabase())
    return false;
  {
    CSqliteDb copy;
    if (copy.OpenUntrusted(RepairDbPath.c_str()) == SQLITE_OK)
      copy.ExecuteWalCheckpoint();
  }
  for (const auto& entry : Items) {
    const boost::shared_ptr<IOSPhotoItem>& item = entry.second;
    std::string uuid;
    if (item->SavedAssetType != kSyncedAssetType || item->Operator == Tavro_OperationType_Delete ||
        !PhotoUuidText(item->UUID, uuid))
      continue;
    auto held = RepairItems.find(uuid);
    if (held != RepairItems.end()) {
      held->second->AssetID = item->AssetID;
      continue;
    }
    const std::string ext = InterPlainExtension(item->FileName);
    const std::string local = folder + uuid + (ext.empty() ? "" : "." + ext);
    const std::string partial = local + kPartialSuffix;
    if (InterCopyFromPhone(item->Path, partial) == 0 && MyRenameFile(partial.c_str(), local.c_str()) == 0) {
      item->LocalCopyPath = local;
      RepairItems[uuid] = item;
    } else {
      unlink(partial.c_str());
    }
  }
  return true;
}

bool CSqlitePhotoDB_6X::InterInsertRows(const std::string& database, const std::list<std::string>& uuids) {
  CSqliteDb db;
  if (db.OpenUntrusted(database.c_str()) != SQLITE_OK)
    return false;
  {
    // A copy that would run code of its own on an insert is refused.
    CSqliteOperator check(db);
    int triggers = -1;
    if (check.PrepareSQL(kCountTriggers) == nullptr || !check.Next())
      return false;
    check >> triggers;
    if (triggers != 0)
      return false;
  }
  bool inserted = true;
  {
    CSqliteOperator op(db);
    for (auto uuid = uuids.begin(); inserted && uuid != uuids.end(); ++uuid) {
      auto asset = RepairAssets.find(*uuid);
      if (asset != RepairAssets.end()) {
        inserted = op.PrepareSQL(kInsertAsset) != nullptr;
        InterBindAsset(op, asset->second);
        inserted = inserted && op.Execute();
      }
      auto attributes = RepairAssetAttrs.find(*uuid);
      if (inserted && attributes != RepairAssetAttrs.end()) {
        inserted = op.PrepareSQL(kInsertAttributes) != nullptr;
        InterBindAttributes(op, attributes->second);
        inserted = inserted && op.Execute();
      }
    }
  }
  // The log goes into the database file, which is then uploaded alone.
  const bool merged = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
  return db.Close() == SQLITE_OK && inserted && merged;
}

void CSqlitePhotoDB_6X::RepairPhotoData(const std::list<std::string>& uuids) {
  std::string folder;
  if (!InterRepairFolder(folder) || !InterFetchDatabase())
    return;
  // The phone keeps its log while its database is in use; the repair waits for it a bounded time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogWaitMilliseconds);
  while (!FileSystem->FileExist(kPhoneWal)) {
    if (std::chrono::steady_clock::now() >= deadline)
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(kLogPollMilliseconds));
  }
  if (!InterFetchDatabase())
    return;
  {
    // The work copy below is the database file alone, so the fetched log goes into it first.
    CSqliteDb fetched;
    if (fetched.OpenUntrusted(RepairDbPath.c_str()) != SQLITE_OK || fetched.ExecuteWalCheckpoint() != SQLITE_OK ||
        fetched.Close() != SQLITE_OK)
      return;
  }
  const std::string work = folder + kWorkCopyName;
  const bool ready = MyCopyFile(RepairDbPath.c_str(), work.c_str()) == 1 && InterInsertRows(work, uuids);
  unlink((work + "-wal").c_str());
  unlink((work + "-shm").c_str());
  if (!ready || MyRenameFile(work.c_str(), RepairDbPath.c_str()) != 0) {
    unlink(work.c_str());
    return;
  }
  unlink(RepairShmPath.c_str());
  unlink(RepairWalPath.c_str());
  CopyNewPhotoDataAndSqliteToIos(uuids);
}

void CSqlitePhotoDB_6X::CopyNewPhotoDataAndSqliteToIos(const std::list<std::string>& uuids) {
  CIOSFileSystem files(Device ? Device->MediaAfc() : nullptr);
  bool uploaded = false;
  bool all = true;
  for (const std::string& uuid : uuids) {
    auto held = RepairItems.find(uuid);
    if (held == RepairItems.end())
      continue;
    const IOSPhotoItem& item = *held->second;
    const bool done = !item.LocalCopyPath.empty() && InterUploadInPlace(files, item.LocalCopyPath, item.Path);
    uploaded = uploaded || done;
    all = all && done;
  }
  if (uploaded && all && InterUploadInPlace(files, RepairDbPath, kPhoneDb)) {
    // The phone's log and index belong to the database that was replaced.
    files.DeleteFile(kPhoneWal);
    files.DeleteFile(kPhoneShm);
  }
  RepairItems.clear();
}

void CSqlitePhotoDB_6X::GetPhotoItemByPID(std::string& localPath, std::string& devicePath, const std::string& uuid) {
  auto held = RepairItems.find(uuid);
  if (held == RepairItems.end())
    return;
  localPath = held->second->LocalCopyPath;
  devicePath = held->second->Path;
}
