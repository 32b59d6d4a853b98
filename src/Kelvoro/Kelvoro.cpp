// The iOS monitor.
#include "Kelvoro/Kelvoro.h"

#include "FailedAnswerLog.h"
#include "JsonField.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Backup/BackupDecrypt.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackupRequests.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"
#include "JsonText.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/KelvoroModule.h"
#include "Kelvoro/MobileExportFun.h"
#include "SqliteManager.h"
#include "WriteLog.h"
#include "XMediaCore/XMediaCore.h"
#include "filesystem/path_utility.h"

namespace {

// Result codes of the monitor requests.
constexpr int kBadJson = 2;
constexpr int kNotSupported = 7;
constexpr int kEntryTableFailed = 1001;

std::string Combine(const std::string& base, const char* name) {
  return zu::filesystem::path_utility::combine(base.c_str(), name, "/");
}

// Copies the bytes of a data value of the dictionary; anything else leaves out as it was.
void CopyData(const std::map<std::string, CVariant>& dict, const char* key, std::string& out) {
  const auto it = dict.find(key);
  if (it == dict.end() || it->second.m_vType != VariantType_Buffer)
    return;
  const auto* bytes = it->second.GetP<boost::shared_array<unsigned char>>();
  if (bytes == nullptr)
    return;
  const int length = it->second.m_nBufLen;
  out.assign(length > 0 ? reinterpret_cast<const char*>(bytes->get()) : "", length > 0 ? length : 0);
}

}  // namespace

CKelvoro::CKelvoro() : m_nNextHttpPort(kFirstHttpPort), m_bInit(false) {}

// No notification reaches the monitor once it is gone.
CKelvoro::~CKelvoro() { InterStopListen(); }

int CKelvoro::Init(int /*edition*/, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) {
  const bool logged = CWriteLog::Get()->InitLog(Combine(workDir, "../log/TavroKelvoro.log").c_str(), 1);
  if (m_bInit)
    return logged ? 0 : kLogNotOpened;
  CWriteLog::Get()->WriteIOSLog("Kelvoro init begin");
  CSqliteManager::get_instance()->Init(Combine(workDir, "Kelvoro.db"));
  m_pDeviceEvent = sink;
  _AtlModuleIOS.m_strWorkDir = workDir;
  CThumbnailManager::get_instance()->Init();
  MediaCore_Init(workDir, "TavroKelvoro");
  if (!CMobileExportFun::get_instance()->Init()) {
    CWriteLog::Get()->WriteIOSLog(
        ("Init failed: the device library's entry table did not load, code " + std::to_string(kEntryTableFailed))
            .c_str());
    return kEntryTableFailed;
  }
  m_bInit = true;
  CWriteLog::Get()->WriteIOSLog("Kelvoro init end");
  return logged ? 0 : kLogNotOpened;
}

void CKelvoro::UnInit() { CThumbnailManager::get_instance()->UnInit(); }

int CKelvoro::MonitorInvoke(std::string& request, std::string& result) {
  const int code = InterMonitorInvoke(request, result);
  return code == 0 ? 0 : LogFailedAnswer(MonitorRequestName(request), code);
}

int CKelvoro::InterMonitorInvoke(std::string& request, std::string& result) {
  Json::Value root;
  if (!zu::ParseJson(request, root))
    return kBadJson;
  const std::string msg = zu::JsonText(root, "Msg");
  int backupCode = 0;
  if (zu::backup::InvokeBackupRequest(msg, root, result, backupCode))
    return backupCode;
  if (msg == "AllowIOSWIFI") {
    CSqliteManager::get_instance()->SetConfig(zu::JsonText(root, "ID"), zu::JsonText(root, "State"));
  } else if (msg == "GetAllowIOSWIFI") {
    std::string value;
    CSqliteManager::get_instance()->GetConfig(zu::JsonText(root, "ID"), value);
    result = value;
  } else if (msg == "DeleteDevice") {
    return InterDeleteDevice(zu::JsonText(root, "DevID"));
  } else {
    return kNotSupported;
  }
  return 0;
}

int CKelvoro::RegisterMonitorEvent(boost::shared_ptr<ITavroMonitorEvent> sink) {
  m_pMonitorEvent = sink;
  return 0;
}

int CKelvoro::RegisterSpecialNetAccess(boost::shared_ptr<INetAccessEvent> sink) {
  m_pNetAccess = sink;
  return 0;
}

void CKelvoro::GetDataFromPlist(std::string& plistPath, std::string& keyBag, std::string& manifestKey) {
  CVariant plist;
  CCoreFoundation::ManagedPropertyListFromXMLData(plistPath, &plist);
  const auto* dict = plist.GetP<std::map<std::string, CVariant>>();
  if (plist.m_vType != VariantType_Dict || dict == nullptr)
    return;
  CopyData(*dict, "BackupKeyBag", keyBag);
  CopyData(*dict, "ManifestKey", manifestKey);
}

void CKelvoro::DecryptDataFromBackupDB(std::string& manifest, TavroDecryptFunc& decrypt, void* context) {
  zu::backup::DecryptBackupManifest(manifest, decrypt, context);
}
