// Device object: the identity cache from lockdown values, the device record and summary, the name.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/EBook/IOSEbook.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"
#include "Kelvoro/IOSDevice/IOSVersion.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/MobileExportFun.h"
#include "WriteLog.h"

namespace {

const char kBatteryDomain[] = "com.apple.mobile.battery";
const char kStoreDomain[] = "com.apple.itunesstored";
const char kPrefsPath[] = "/iTunes_Control/iTunes/iTunesPrefs";
constexpr size_t kPreventByte = 9;
constexpr int kValueReads = 3;

// Reads a text value of the top level into the target; false leaves it as it was.
bool InterReadText(CIOSDevice& device, const char* key, std::string& target) {
  CVariant value;
  if (!device.GetVariantKeyValue(key, "", &value) || value.m_vType != VariantType_String)
    return false;
  target = value.Get();
  return true;
}

// The battery percent capped at 100, when the value has one of the kinds accepted; else false.
bool InterReadBattery(CIOSDevice& device, bool allow32, int& percent) {
  CVariant value;
  if (!device.GetVariantKeyValue("BatteryCurrentCapacity", kBatteryDomain, &value))
    return false;
  if (value.m_vType != VariantType_Int64 && !(allow32 && value.m_vType == VariantType_Int32))
    return false;
  long long capacity = value.ToInt();
  percent = static_cast<int>(capacity > 100 ? 100 : capacity);
  return true;
}

// True when the phone gave at least one identity value; without one there is nothing to report.
template <typename Id>
bool InterKnown(const Id& id) {
  return !id.deviceName.empty() || !id.productVersion.empty() || !id.productType.empty() || !id.serialNumber.empty();
}

// The identity fields the device record and the device summary share.
template <typename Id, typename Record>
void InterFillIdentity(const Id& id, int version, Record& record) {
  record.SDKVersionID = version;
  record.Brand = "Apple";
  record.DeviceName = id.deviceName;
  record.Model = id.modelName;
  record.SDKVersionName = id.productVersion;
  record.Resolution = id.resolution;
  record.SerialNum = id.serialNumber;
  record.IMEI = id.ext.imei;
  record.MAC = id.ext.wifiAddress;
  if (!id.ext.phoneNumber.empty())
    record.PhoneNumber.push_back(id.ext.phoneNumber);
}

// Adds a media-library item's file size to the audio or the video total by its media type; other types count
// nowhere.
void InterAddMediaSize(const IOSTrackInfo& track, Tavro_DeviceBasicInfo& summary) {
  switch (track.MediaType) {
    case IphoneMediaType_Music:
    case IphoneMediaType_AudioBook:
    case IphoneMediaType_iTunesUAudio:
    case IphoneMediaType_Ringtone:
      summary.AudioSize += track.Size;
      break;
    case IphoneMediaType_Movie:
    case IphoneMediaType_iTunesU:
    case IphoneMediaType_MusicVideo:
    case IphoneMediaType_Podcast:
    case IphoneMediaType_TVShow:
    case IphoneMediaType_HomeVideo:
    case IphoneMediaType_VideoPodcast:
      summary.VideoSize += track.Size;
      break;
    default:
      break;
  }
}

}  // namespace

CIOSDevice::Identity CIOSDevice::InterIdentity() {
  boost::mutex::scoped_lock guard(m_mutexIdentity);
  return m_identity;
}

double CIOSDevice::TimeZoneOffset() { return InterIdentity().timeZoneOffset; }

void CIOSDevice::GetDeviceBasicInfo() {
  Identity read = InterIdentity();
  InterReadText(*this, "DeviceName", read.deviceName);
  int version = m_nOSVersion;
  if (InterReadText(*this, "ProductVersion", read.productVersion))
    version = zu::IOSVersionNumber(read.productVersion);
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  if (InterReadText(*this, "ProductType", read.productType)) {
    auto model = fun->m_mapDeviceName.find(read.productType);
    read.modelName = model != fun->m_mapDeviceName.end() ? model->second : read.productType;
  }
  auto resolution = fun->m_mapResolution.find(read.productType);
  if (resolution != fun->m_mapResolution.end())
    read.resolution = resolution->second;
  InterReadText(*this, "SerialNumber", read.serialNumber);
  CVariant offset;
  if (GetVariantKeyValue("TimeZoneOffsetFromUTC", "", &offset) && offset.m_vType == VariantType_Double)
    read.timeZoneOffset = offset.Get<double>();
  boost::mutex::scoped_lock guard(m_mutexIdentity);
  m_identity = read;
  m_nOSVersion = version;
}

void CIOSDevice::GetExtBasicInfo() {
  {
    boost::mutex::scoped_lock guard(m_mutexIdentity);
    if (m_bExtInfoRead)
      return;
  }
  // One read of the top level and one of the store's domain: a key the phone does not have (an iPod has
  // no IMEI) is an answer. Only a failed read of the top level is tried again at the next request.
  CVariant top;
  if (!GetVariantKeyValue("", "", &top) || top.m_vType != VariantType_Dict)
    return;
  CVariant store;
  GetVariantKeyValue("", kStoreDomain, &store);  // a phone without the domain has no Apple ID
  Identity::Extended read;
  zu::VariantText(top, "IntegratedCircuitCardIdentity", read.iccid);
  zu::VariantText(top, "PhoneNumber", read.phoneNumber);
  zu::VariantText(store, "AppleID", read.appleId);
  zu::VariantText(top, "RegionInfo", read.region);
  read.region = read.region.substr(0, read.region.find('/'));
  zu::VariantText(top, "PartitionType", read.partitionType);
  zu::VariantText(top, "BuildVersion", read.buildVersion);
  zu::VariantText(top, "InternationalMobileEquipmentIdentity", read.imei);
  zu::VariantText(top, "WiFiAddress", read.wifiAddress);
  zu::VariantText(top, "CPUArchitecture", read.cpuArchitecture);
  zu::VariantText(top, "BluetoothAddress", read.bluetoothAddress);
  boost::mutex::scoped_lock guard(m_mutexIdentity);
  m_identity.ext = read;
  m_bExtInfoRead = true;
}

int CIOSDevice::GetDeviceInfo(bool /*moreDetail*/, Tavro_DeviceInfo& info) {
  boost::mutex::scoped_lock guard(m_mutexDeviceInfo);
  if (!InterIdentityKnown())
    return ios_result::kReceiveFailed;
  GetExtBasicInfo();
  info.Root = m_rootAfc.IsOpen();
  InterReadBattery(*this, false, info.Power);
  long long freeBytes = info.FreeDiskSize, totalBytes = info.TotalDiskSize;
  GetDiskSpace(&freeBytes, &totalBytes);
  info.FreeDiskSize = freeBytes;
  info.TotalDiskSize = totalBytes;
  const Identity id = InterIdentity();
  InterFillIdentity(id, m_nOSVersion, info);
  info.BluetoothAddress = id.ext.bluetoothAddress;
  info.CPUArchitecture = id.ext.cpuArchitecture;
  info.RegionInfo = id.ext.region;
  return 0;
}

int CIOSDevice::GetDeviceInfo(int moreDetail, std::string& json) {
  boost::mutex::scoped_lock guard(m_mutexDeviceInfo);
  if (!InterIdentityKnown())
    return ios_result::kReceiveFailed;
  GetExtBasicInfo();
  Tavro_DeviceBasicInfo summary;
  summary.Root = m_rootAfc.IsOpen() ? 1 : 0;
  for (int i = 0; i < kValueReads && !InterReadBattery(*this, true, summary.Power); ++i)
    CWriteLog::Get()->WriteIOSLog("GetDeviceInfo DEVICE_BATTERY_SERVER fail");
  long long freeBytes = 0, totalBytes = 0;
  GetDiskSpace(&freeBytes, &totalBytes);
  summary.MemoryAvaSize = freeBytes;
  summary.MemorySize = totalBytes;
  InterFillIdentity(InterIdentity(), m_nOSVersion, summary);
  summary.PrivateIP = "127.0.0.1";
  summary.Port = m_nHttpPort;
  if (moreDetail != 0)
    GetMediaInfo(summary);

  CIOSFileSystem files(m_mediaAfc.Share());
  if (files.FileExist(kPrefsPath)) {
    std::vector<unsigned char> prefs;
    int result = files.ReadFile(kPrefsPath, prefs);
    if (result != 0)
      return result;
    // A file too short to hold the byte says nothing: not prevented.
    summary.PreventiTunesAutoStart = prefs.size() > kPreventByte && prefs[kPreventByte] == 0;
  }
  std::string text;
  CJsonConvert::JsonConvert(summary, text);
  json = text;
  return 0;
}

void CIOSDevice::GetMediaInfo(Tavro_DeviceBasicInfo& summary) {
  CWriteLog* log = CWriteLog::Get();
  log->WriteIOSLog("GetMediaInfo begin");
  summary.APKSize = summary.AudioSize = summary.VideoSize = summary.PicSize = summary.EBookSize = 0;
  for (int i = 0; i < kValueReads; ++i) {
    CVariant usage;
    if (GetVariantKeyValue("MobileApplicationUsage", "com.apple.disk_usage", &usage)) {
      if (usage.m_vType == VariantType_Int64)
        summary.APKSize = usage.ToInt();
      break;
    }
    log->WriteIOSLog("GetMediaInfo DEVICE_USAGE_SERVER fail");
  }
  log->WriteIOSLog("GetMediaInfo ebook");
  CIOSEbook books(this);  // a catalogue of this request's own
  books.Parse();
  for (const auto& entry : books.m_mapEBookBySyncID)
    summary.EBookSize += entry.second->Size;
  log->WriteIOSLog("GetMediaInfo photodb");
  CSqlitePhotoDBManager* photos = CSqlitePhotoDBManager::get_instance();
  // A library of this request's own, read afresh; none below the first version that has one.
  std::unique_ptr<ISqlitePhotoDB, InterPhotoRelease> library(photos->CreateInstance(this));
  if (library) {
    library->Parse();
    for (const auto& entry : library->Items)
      summary.PicSize += static_cast<int64_t>(entry.second->Size);
  }
  log->WriteIOSLog("GetMediaInfo medialib");
  CMediaLibrary media(this);  // a model of this request's own, read afresh
  media.Parse();
  for (const auto& entry : media.m_mapTrackByPID)
    InterAddMediaSize(*entry.second, summary);
  log->WriteIOSLog("GetMediaInfo end");
}

bool CIOSDevice::InterIdentityKnown() { return InterKnown(InterIdentity()); }

int CIOSDevice::GetDeviceName(std::string& name) {
  const std::string known = InterIdentity().deviceName;
  if (known.empty())
    return ios_result::kReceiveFailed;  // the phone never gave its name
  name = known;
  return 0;
}

int CIOSDevice::SetDeviceName(std::string& name) {
  if (!SetVariantKeyValue("DeviceName", "", CVariant(name)))
    return -1;
  boost::mutex::scoped_lock guard(m_mutexIdentity);
  m_identity.deviceName = name;
  return 0;
}
