// Device object: starting the screenshot service, with a developer disk image mounted first when the
// phone does not offer it yet (cached or downloaded archive, streamed and/or uploaded image).
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include "AppUtility.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/KelvoroModule.h"
#include "Kelvoro/MobileExportFun.h"
#include "WriteLog.h"
#include "XNetCore/XNetCore.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace fs = boost::filesystem;
namespace pu = zu::filesystem::path_utility;

using namespace ios_result;

namespace {

// Brings up the phone's screenshot service and, when it does not start at once, gets an archive
// for the phone's product version, unpacks image and signature into a temporary folder, and asks
// the phone's image mounter to mount them. InterStartScreenShortcut is the entry and leaves the
// work to InterMountAndStart, which goes through SendMobileImageMounter, InterMountImage and
// InterMountExchange for each mount attempt. The archive stays in the work directory for later
// use, so a lock per archive covers fetching and unpacking. Failures come back as nonzero codes,
// and a failed start leaves the connection at 0.
constexpr int kUnzipFailed = 4;
constexpr int kNetworkPhone = 7;
constexpr int kImageUnreadable = 10;
constexpr int kSignatureUnreadable = 104;
constexpr int kDownloadFailed = 3007;
constexpr int kNotMounted = -1;

// 0x100000 is 1048576 bytes; a cached file smaller than that is deleted and downloaded again.
constexpr uintmax_t kUsableArchive = 0x100000;
constexpr int kMountAttempts = 3;
constexpr int kServiceAttempts = 10;

const char kImageName[] = "DeveloperDiskImage.dmg";
const char kSignatureName[] = "DeveloperDiskImage.dmg.signature";
const char kStagingName[] = "staging.dimage";
const char kUploadFolder[] = "/PublicStaging/";
const char kMediaRoot[] = "/private/var/mobile/Media";
const char kMounterService[] = "com.apple.mobile.mobile_image_mounter";
const char kScreenshotService[] = "com.apple.mobile.screenshotr";

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

// A product version that may name a file and a download: digits and points only.
bool InterSafeVersion(const std::string& version) {
  // The version becomes part of a local path and of the download address, so "9.3.5" passes while
  // "", ".9", "9..3" and "9/3" are refused.
  return !version.empty() && version.find_first_not_of("0123456789.") == std::string::npos &&
         version.find("..") == std::string::npos && version[0] != '.';
}

bool InterReadWhole(const std::string& path, std::vector<unsigned char>& data) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return false;
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Handed to the download as its user pointer. The text is borrowed, so the string it points into
// has to outlive the transfer.
struct InterCallbackParam2 {
  InterCallbackParam2(TavroProgress callback, const char* text) : progress(callback), text(text) {}
  TavroProgress progress;
  const char* text;
  std::string name;
  int kind = 1;
  int step = 1;
  float total = 1.0f;
  float done = 0.0f;
};

void InterFileTransferCallback(NetCore_State, uint64_t total, uint64_t done, uint64_t, void* user) {
  auto* param = static_cast<InterCallbackParam2*>(user);
  if (!param->progress)
    return;
  param->total = static_cast<float>(total);
  param->done = static_cast<float>(done);
  param->progress->OnProgress(param->kind, param->step, param->text, param->total, param->done);
}

// Makes sure a usable archive of the version is at path: 0, or kDownloadFailed.
int InterFetchArchive(const std::string& version, const std::string& path, TavroProgress progress,
                      const std::string& text) {
  boost::system::error_code error;
  // file_size reports failure as the largest uintmax_t value, which would pass the size test, so
  // error is tested after it.
  if (fs::is_regular_file(path, error) && fs::file_size(path, error) >= kUsableArchive && !error)
    return 0;
  fs::remove(path, error);
  const std::string base = _AtlModuleIOS.GetSetting("DiskImageBaseUrl");
  if (base.empty()) {
    InterLog("ios device InterStartScreenShortcut download files fail");
    return kDownloadFailed;
  }
  std::string language = _AtlModuleIOS.GetSetting("HttpAcceptLanguage");
  std::map<std::string, std::string> headers = {
      {"Accept-Language", language.empty() ? "zh-CN;q=1.0,zh-CN;q=0.8" : language}};
  InterCallbackParam2 param(progress, text.c_str());
  param.total = param.done = 0;
  // With version 9.3 the address ends in "qv-ios/9.3.zip"; the slash is added only if the setting
  // does not end in one.
  const std::string url = base + (base.back() == '/' ? "" : "/") + "qv-ios/" + version + ".zip";
  int result = NetCore_DownloadFile(url, path, &InterFileTransferCallback, &param, nullptr, 0, &headers);
  if (static_cast<long long>(param.total) == static_cast<long long>(param.done))
    InterLog("ios device NetCore_DownloadFile finish");
  InterLog("ios device NetCore_DownloadFile done");
  if (result != 0) {
    InterLog("ios device InterStartScreenShortcut download files fail");
    return kDownloadFailed;
  }
  return 0;
}

// The lock of one cached archive: phones of the same iOS version fetch and unpack it one at a time, so
// the second waits for the first one's download and then uses it.
std::shared_ptr<std::mutex> InterArchiveLock(const std::string& archive) {
  static std::mutex tableLock;
  static std::map<std::string, std::weak_ptr<std::mutex>> table;
  std::lock_guard<std::mutex> guard(tableLock);
  // The table holds weak pointers, so a mutex lives only while some caller keeps it. Entries
  // nobody holds are dropped on each call, which keeps the table from growing with old versions.
  for (auto it = table.begin(); it != table.end();)
    it = it->second.expired() ? table.erase(it) : std::next(it);
  std::shared_ptr<std::mutex> lock = table[archive].lock();
  if (!lock) {
    lock = std::make_shared<std::mutex>();
    table[archive] = lock;
  }
  return lock;
}

// Receives one reply of the image mounter, which must be a dictionary: 0, kReceiveFailed or kBadReply.
int InterRecvDict(long long mounter, CVariant& reply) {
  // InterMountExchange uses one reply object for several answers, so the previous one is wiped
  // before the next is received.
  reply.Clear();
  if (!CIOSDevice::AMDRecvMessage(mounter, reply))
    return kReceiveFailed;
  return reply.m_vType == VariantType_Dict ? 0 : kBadReply;
}

}  // namespace

// On success *connection holds a service that also passed InterDeviceLinkReady. On failure it is
// closed and set to 0, even if the caller came in with an open one.
int CIOSDevice::InterStartScreenShortcut(long long* connection, TavroProgress progress, std::string& text) {
  int result = InterMountAndStart(connection, progress, text);
  if (result == 0)
    result = InterDeviceLinkReady(*connection);
  if (result != 0) {
    SecureCloseService(*connection);
    *connection = 0;
  }
  InterLog("ios device InterStartScreenShortcut end");
  return result;
}

int CIOSDevice::InterMountAndStart(long long* connection, TavroProgress progress, std::string& text) {
  // A connection that is already open, or a service that starts straight away, needs no image, so
  // nothing is downloaded or mounted.
  if (*connection != 0 || SecureStartService(kScreenshotService, connection))
    return 0;
  if (m_eConnectMode == Tavro_ConnectMode_Network)
    return kNetworkPhone;
  const std::string version = InterIdentity().productVersion;
  if (!InterSafeVersion(version)) {
    InterLog("ios device InterStartScreenShortcut download files fail");
    return kDownloadFailed;
  }
  // The name depends on the version alone, so phones of one version share the file, and the same
  // string is the key of its lock.
  const std::string archive = pu::combine(_AtlModuleIOS.m_strWorkDir.c_str(), version.c_str(), "/") + ".zip";
  // The unpacked image is removed after the attempt, mounted or not.
  zu::filesystem::scoped_tmp_dir tmp;
  std::string image = tmp.path() + kImageName;
  const std::string signature = tmp.path() + kSignatureName;
  {
    // archiveLock is declared before guard so that the mutex is unlocked before this owner lets go
    // of it. The block ends before mounting, since each attempt has its own unpacked copy and need
    // not hold up other phones.
    std::shared_ptr<std::mutex> archiveLock = InterArchiveLock(archive);
    std::lock_guard<std::mutex> guard(*archiveLock);
    int result = InterFetchArchive(version, archive, progress, text);
    if (result != 0)
      return result;
    if (tmp.path().empty())
      return kUnzipFailed;
    InterLog(tmp.path());
    InterLog(archive);
    // Only the two named entries are taken out of the archive.
    if (!CAppUtil::UnZipOneFile(archive, kImageName, image, std::string())) {
      InterLog(archive);
      InterLog("ios device InterStartScreenShortcut unzip files fail");
      // Below 600 the archive stays cached and the code is kUnzipFailed; from 600 on it is dropped
      // and the code is kNotMounted.
      if (m_nOSVersion < 600)
        return kUnzipFailed;
      // An archive without the image is dropped so that the next attempt downloads it again.
      boost::system::error_code error;
      fs::remove(archive, error);
      return kNotMounted;
    }
    // The result is not tested here: if no signature file was written, InterMountExchange returns
    // kSignatureUnreadable.
    CAppUtil::UnZipOneFile(archive, kSignatureName, signature, std::string());
  }
  InterLog(image);
  InterLog(signature);
  // SendMobileImageMounter takes the upload name from the local file name, so this rename decides
  // the path on the phone: "/PublicStaging/staging.dimage" from 600 on,
  // "/PublicStaging/DeveloperDiskImage.dmg" below.
  if (m_nOSVersion >= 600) {
    const std::string staging = tmp.path() + kStagingName;
    InterLog("ios device remove");
    InterLog(staging);
    boost::system::error_code error;
    fs::rename(image, staging, error);
    if (error)
      return kNotMounted;
    image = staging;
  }

  InterLog("ios device InterStartScreenShortcut mount begin");
  int result = -1;
  // Each attempt is a complete new mounter session, including the upload. The pause follows every
  // failure, the last one too, so three failures add three seconds.
  for (int i = 0; i < kMountAttempts; ++i) {
    result = SendMobileImageMounter(image, signature);
    if (result == 0)
      break;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (result != 0) {
    InterLog("ios device InterStartScreenShortcut mount fail");
    return result;
  }
  InterLog("ios device start screenshotr");
  // A successful mount does not have to mean the service can be started at once, so it is tried
  // ten times, one second apart.
  for (int i = 0; i < kServiceAttempts; ++i) {
    if (SecureStartService(kScreenshotService, connection))
      return 0;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  InterLog("ios device InterStartScreenShortcut start service fail");
  return kServiceNotStarted;
}

// Removes the uploaded copy whether or not the mount succeeded. The existence check is there
// because an exchange that fails early never uploads anything.
int CIOSDevice::SendMobileImageMounter(const std::string& image, const std::string& signature) {
  CIOSFileSystem files(m_mediaAfc.Share());
  const std::string upload = kUploadFolder + fs::path(image).filename().string();
  int result = InterMountImage(files, image, signature, upload);
  if (files.FileExist(upload))
    files.DeleteFile(upload);
  return result;
}

int CIOSDevice::InterMountImage(CIOSFileSystem& files, const std::string& image, const std::string& signature,
                                const std::string& upload) {
  CIOSServiceHandle mounter;
  if (!mounter.Start(*this, kMounterService))
    return kServiceNotStarted;
  // The exchange has many early returns; keeping it in its own method lets the Hangup below go out
  // after each of them. The Hangup's own outcome does not change the result.
  int result = InterMountExchange(mounter.Get(), files, image, signature, upload);
  CVariant hangup;
  hangup.Add("Command", CVariant("Hangup"));
  AMDSendMessage(mounter.Get(), hangup);
  return result;
}

int CIOSDevice::InterMountExchange(long long mounter, CIOSFileSystem& files, const std::string& image,
                                   const std::string& signature, const std::string& upload) {
  std::vector<unsigned char> sigBytes;
  // Both files are read before the first message. An unreadable signature ends the exchange at
  // once, while a failed image read is only remembered, because its code depends on the version
  // branch below.
  if (!InterReadWhole(signature, sigBytes))
    return kSignatureUnreadable;
  CVariant sig;
  sig.SetBuffer(sigBytes.data(), static_cast<int>(sigBytes.size()));
  std::vector<unsigned char> imageBytes;
  const bool imageRead = InterReadWhole(image, imageBytes);
  CVariant reply;
  if (m_nOSVersion >= 710) {
    if (!imageRead)
      return kImageUnreadable;
    // From 710 on the image is first streamed over the mounter connection: the size is announced,
    // the phone must answer ReceiveBytesAck, and only then do the raw bytes follow. The upload
    // further down still takes place.
    CVariant offer;
    offer.Add("Command", CVariant("ReceiveBytes"));
    offer.Add("ImageSize", CVariant(static_cast<long long>(imageBytes.size())));
    offer.Add("ImageType", CVariant("Developer"));
    // From 800 on the signature already goes with the offer; for 710 to 799 it is sent only with
    // the MountImage request.
    if (m_nOSVersion >= 800)
      offer.Add("ImageSignature", sig);
    if (!AMDSendMessage(mounter, offer))
      return kSendFailed;
    if (int rc = InterRecvDict(mounter, reply))
      return rc;
    const CVariant* ack = zu::VariantEntry(reply, "Status", VariantType_String);
    if (!ack || ack->Get() != "ReceiveBytesAck")
      return kNotMounted;
    // The send call takes its length as an int, so an image above 2147483647 bytes is refused
    // before the cast could change its size.
    if (imageBytes.size() > static_cast<size_t>(INT32_MAX) ||
        !AMDSendBufferData(mounter, imageBytes.data(), static_cast<int>(imageBytes.size())))
      return kSendFailed;
    // The phone answers the streamed image before it takes the mount request.
    if (int rc = InterRecvDict(mounter, reply))
      return rc;
  }
  files.CreateDir(kUploadFolder);
  if (!imageRead)
    return CIOSFileSystem::kCopyOpenFailed;
  int copied = files.WriteFile(upload, imageBytes);
  if (copied != 0)
    return copied;
  CVariant mount;
  mount.Add("Command", CVariant("MountImage"));
  // The file was written relative to the media folder, but the mounter gets the full path, such as
  // "/private/var/mobile/Media/PublicStaging/staging.dimage".
  mount.Add("ImagePath", CVariant(std::string(kMediaRoot) + upload));
  mount.Add("ImageSignature", sig);
  mount.Add("ImageType", CVariant("Developer"));
  if (!AMDSendMessage(mounter, mount))
    return kSendFailed;
  if (int rc = InterRecvDict(mounter, reply))
    return rc;
  const CVariant* status = zu::VariantEntry(reply, "Status", VariantType_String);
  // Only a Status text of "Complete", in upper or lower case, counts as mounted; a reply without
  // that entry gives kNotMounted.
  return status && boost::iequals(status->Get(), "Complete") ? 0 : kNotMounted;
}
