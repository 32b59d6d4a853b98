// Records about the phone itself: apps, device summary and record, battery, backups, file-system roots.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Records/TavroBaseItem.h"
#include "Records/TavroContactItems.h"
#include "Records/TavroPersonalItems.h"

// One installed app; ID is its package or bundle identifier, ShowName its display name.
class Tavro_APPInfo : public Tavro_BaseItem {
 public:
  int64_t Size = 0;
  std::string Ver;
  int Vercode = 0;
  int16_t Location = 0;
  int16_t AppType = 0;
  std::string APPPath;
  bool ShareDocument = true;
  int SignKind = 0;  // 0, 1 or 2; not in JSON
};

// The device summary of the JSON form of GetDeviceInfo.
struct Tavro_DeviceBasicInfo {
  std::string DeviceName;
  std::string Brand;
  std::string Model;
  std::string SDKVersionName;
  std::string Resolution;
  int Root = 0;
  int SDKVersionID = 0;
  std::string SerialNum;
  std::string IMEI;
  std::string IMSI;
  std::string MAC;
  int Power = 0;
  int64_t SDSize = 0;
  int64_t SDAvaSize = 0;
  int64_t MemorySize = 0;
  int64_t MemoryAvaSize = 0;
  int64_t APKSize = 0;
  int64_t AudioSize = 0;
  int64_t VideoSize = 0;
  int64_t PicSize = 0;
  int64_t EBookSize = 0;
  std::string PrivateIP;
  int Port = 0;
  std::vector<std::string> PhoneNumber;
  bool PreventiTunesAutoStart = false;
};

// The device record the host allocates for the record form of GetDeviceInfo.
struct Tavro_DeviceInfo {
  std::string DeviceName;
  std::string Brand;
  std::string Model;
  std::string SDKVersionName;
  std::string Resolution;
  bool Root = false;
  int SDKVersionID = 0;
  std::string SerialNum;
  std::string IMEI;
  std::string MAC;
  std::string BluetoothAddress;
  std::string CPUArchitecture;
  std::string RegionInfo;
  int Power = 0;
  int64_t TotalDiskSize = 0;
  int64_t FreeDiskSize = 0;
  std::vector<std::string> PhoneNumber;
};

// Battery state of GetBatteryState.
struct Tavro_BatterInfo {
  std::string BatterySerialNumber;
  std::string Model;
  std::string Manufacturer;
  std::string ManufactureDate;
  std::string AdapterDescription;
  int64_t MaxCapacity = 0;
  int64_t CurrentCapacity = 0;
  int64_t Watts = 0;
  int64_t Amperage = 0;
  int64_t AdapterAmperage = 0;
  int64_t AdapterVoltage = 0;
  int64_t DesignCapacity = 0;
  int64_t LifeCapacity = 0;
  int64_t CycleCount = 0;
  int64_t Temperature = 0;  // hundredths of a degree Celsius
  int64_t Voltage = 0;      // millivolts
  int64_t BootVoltage = 0;  // millivolts
  int64_t InstantAm = 0;
  bool AtCriticalLevel = false;
  bool AtWarnLevel = false;
  bool ChargeState = false;
  int64_t Power = 0;
  int64_t UpdateTime = 0;
  int64_t RawLevel = 0;
  int64_t RawScale = 0;
};

typedef std::list<boost::shared_ptr<Tavro_APPInfo>> Tavro_APPInfoList;

// The summary of one backup folder and, for Android backups, the records read from it.
struct Tavro_BackupInfo {
  std::string BackupDate;
  std::string DeviceName;
  std::string DeviceType;
  std::string SerialNum;
  std::string OSVer;
  std::string Directory;
  Tavro_ContactInfoList ContactList;
  Tavro_SMSInfoList SMSList;
  Tavro_APPInfoList APPList;
  Tavro_CallHistoryInfoList CallHistoryList;
  Tavro_BookMarkList BookMarkList;
  bool Encrypt = false;
  Tavro_DevicePlatform Platform = Tavro_DevicePlatform(0);
  double Size = 0.0;
};

// One root of the phone's file system. Its own ShowName hides the base's, which stays empty.
class Tavro_FileSystemInfo : public Tavro_BaseItem {
 public:
  std::string RootDir;
  std::string ShowName;
  std::string RootDirectoryType;  // "USER" or "SYSTEM"
};

typedef std::list<boost::shared_ptr<Tavro_FileSystemInfo>> Tavro_FileSystemInfoList;
