// The phone's apps: the list and icons from the companion app, installs as uploads, removals over adb or the app,
// copies of apk files to the computer, and moves between internal storage and the SD card through the package
// manager. Package names pass the name check before they reach adb, the app or a file name.
#include <string>
#include <utility>

#include "CopyFileParam.h"
#include "JsonText.h"
#include "RegHelp.h"
#include "TextUtility.h"
#include "Vestrel/AndroidDevice/AndroidApps.h"
#include "Vestrel/AndroidDevice/AndroidNames.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/AndroidFileSystem/AndroidFileSystem.h"

namespace {

constexpr int kUninstallFailed = -1;
constexpr int kApkPathNotFound = 6001;  // MoveApp: "pm path" names no apk (or no package name was given)
constexpr int kMoveFailed = -1;         // MoveApp: an install output the table does not know
constexpr int kNoAdbDevice = 6013;      // MoveApp: adb does not reach the phone
constexpr int kSdCardLocation = 1;

typedef zu::text::string_utility_t<char> Text;

bool InterSucceeded(const std::string& out) { return Text::find_nocase(out.c_str(), "success") != nullptr; }

// The texts of a reinstall's output, searched in this order; the first found decides.
const std::pair<const char*, int> kInstallResults[] = {
    {"success", 0},
    {"INSTALL_FAILED_INSUFFICIENT_STORAGE", 6002},
    {"INSTALL_FAILED_INVALID_APK", 6003},
    {"INSTALL_FAILED_VERIFICATION_TIMEOUT", 6012},
    {"INSTALL_FAILED_VERIFICATION_FAILURE", 6003},
    {"INSTALL_FAILED_OLDER_SDK", 6004},
    {"can't find", 6005},
    {"INSTALL_FAILED_MEDIA_UNAVAILABLE", 6006},
    {"INSTALL_FAILED_ACWF_INCOMPATIBLE", 6007},
    {"INSTALL_CANCELED_BY_USER", 6008},
    {"INSTALL_FAILED_VERSION_DOWNGRADE", 6014},
    {"device not found", kNoAdbDevice},
    {"device offline", kAndroidUnauthorized},
};

std::string PackageData(const std::string& package) {
  Json::Value data(Json::objectValue);
  data["Package"] = package;
  return zu::toSimpleString(data);
}

}  // namespace

int AndroidInstallResult(const std::string& output) {
  for (const auto& entry : kInstallResults)
    if (Text::find_nocase(output.c_str(), entry.first) != nullptr)
      return entry.second;
  return kMoveFailed;
}

int CTavroAndroidDevice::GetApp(int, TavroListCallback list, std::string& user) {
  return InterGetList(CommandType_GetAppList, "", list, user);
}

int CTavroAndroidDevice::GetAPPIcon(std::string& package, int width, std::string& picture) {
  Json::Value data(Json::objectValue);
  data["PackageName"] = package;
  data["Width"] = width;
  return InterHttpFile(CommandType_GetAppIcon, zu::toSimpleString(data), picture);
}

int CTavroAndroidDevice::InstallApp(std::string& items, TavroProgress progress, std::string& result) {
  return InterImportFile(MediaFileType_Apk, items, "", progress, nullptr, result, "");
}

int CTavroAndroidDevice::UninstallApp(std::string& items, TavroProgress progress) {
  const CommonPathParamList list = ReadRequestItems(items);
  const int count = static_cast<int>(list.size());
  int index = 0;
  int result = 0;
  for (const auto& item : list) {
    ++index;
    if (progress)
      progress->OnProgress(count, index, item->ParamText.c_str(), 0.0f, 0.0f);
    int code = kUninstallFailed;  // also for a name that is no package name: nothing is run
    if (IsPackageName(item->ID) && m_nConnectMode == Tavro_ConnectMode_USB) {
      code = InterSucceeded(InterAdb({"uninstall", item->ID})) ? 0 : kUninstallFailed;
    } else if (IsPackageName(item->ID)) {
      std::string reply;
      code = SendSimpleCommand(CommandType_UninstallApp, PackageData(item->ID), reply);
    }
    if (result == 0)
      result = code;
  }
  return result;
}

int CTavroAndroidDevice::BackupApp(std::string& items, int, TavroProgress progress, int* cancel) {
  const CommonPathParamList list = ReadRequestItems(items);
  CAndroidFileSystem files(this);
  ProgressCallbackParam context;
  context.m_iType = static_cast<int>(list.size());
  context.m_strName = "$Copying$";
  int result = 0;
  for (const auto& item : list) {
    context.m_iIndex += 1;
    context.m_pText = &item->ParamText;
    int code = kAndroidBadArgument;
    if (IsPackageName(item->ID)) {
      std::string apkPath;
      code = SendSimpleCommand(CommandType_BackupApp, PackageData(item->ID), apkPath);
      if (code == 0) {
        boost::shared_ptr<CopyFileParam> copy(new CopyFileParam);
        copy->m_strSrcPath = apkPath;
        copy->m_strDstName = item->Path;
        copy->m_pCancel = cancel;
        copy->m_pProgressParam = &context;
        copy->m_pCallback = progress;
        code = files.CopyFileToComputer(copy);
      }
    }
    if (result == 0)
      result = code;
  }
  return result;
}

int CTavroAndroidDevice::MoveApp(std::string& package, int location) {
  if (!IsPackageName(package))
    return kApkPathNotFound;
  // adb reaches only a phone it lists: a Wi-Fi phone has no adb serial, and an empty one would pick any phone.
  if (!m_pUsbDevice || m_pUsbDevice->GetAdbSerial().empty())
    return kNoAdbDevice;
  std::string apkPath;
  RegHelp::GetAppPath(InterAdb({"shell", "pm", "path", package}), apkPath);
  if (apkPath.empty())
    return kApkPathNotFound;
  const char* where = location == kSdCardLocation ? "-s" : "-f";
  return AndroidInstallResult(InterAdb({"shell", "pm", "install", "-r", where, apkPath}));
}
