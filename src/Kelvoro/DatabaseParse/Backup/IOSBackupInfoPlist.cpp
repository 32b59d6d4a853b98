// Backup engine: the "Info.Plist" summary of a backup (device identity, the iTunes files and settings).
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include "GUIDHelp.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/MobileExportFun.h"
#include "TimeCovert.h"

namespace {

const char kBooksFile[] = "/Books/iBooksData2.plist";
const char kITunesFolder[] = "/iTunes_Control/iTunes/";
const char* const kITunesFiles[] = {"ApertureAlbumPrefs", "IC-Info.sidb",         "IC-Info.sidv",
                                    "PhotosFolderAlbums", "PhotosFolderName",     "PhotosFolderPrefs",
                                    "iPhotoAlbumPrefs",   "iTunesApplicationIDs", "VoiceMemos.plist",
                                    "iTunesPrefs",        "iTunesPrefs.plist"};

// The phone file's bytes as a data value; empty when it cannot be read.
CVariant InterPhoneData(CIOSFileSystem& phone, const std::string& path) {
  std::vector<unsigned char> data;
  CVariant value;
  if (phone.ReadFile(path, data) == 0)
    value.SetBuffer(data.data(), static_cast<int>(data.size()));
  return value;
}

}  // namespace

bool CIOSBackup::WriteBackupInfoPlist(const std::string& folder) {
  const CIOSDevice::Identity id = m_pDevice->CachedIdentity();
  const std::string udid = InterIdentifier();
  std::map<std::string, CVariant> info{
      {"Build Version", CVariant(id.ext.buildVersion)},
      {"Device Name", CVariant(id.deviceName)},
      {"Display Name", CVariant(id.deviceName)},
      {"GUID", CVariant(CGUIDHelp::CreateGUID_N())},
      {"Last Backup Date", zu::VariantDate(CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(0))},
      {"IMEI", CVariant(id.ext.imei)},
      {"MEID", CVariant(id.ext.imei)},
      {"Product Name", CVariant(id.modelName)},
      {"Product Type", CVariant(id.productType)},
      {"Product Version", CVariant(id.productVersion)},
      {"Serial Number", CVariant(id.serialNumber)},
      {"Target Identifier", CVariant(udid)},
      {"Target Type", CVariant("Device")},
      {"Unique Identifier", CVariant(udid)},
      {"iTunes Version", CVariant(CMobileExportFun::get_instance()->m_striTunesVersion)}};
  if (!id.ext.iccid.empty())
    info.emplace("ICCID", CVariant(id.ext.iccid));
  // Read straight into memory: no local copies are left behind.
  CIOSFileSystem phone(m_pDevice->MediaAfc());
  CVariant books = InterPhoneData(phone, kBooksFile);
  if (books.m_vType == VariantType_Buffer)
    info.emplace("iBooks Data 2", books);
  std::map<std::string, CVariant> files;
  for (const char* name : kITunesFiles) {
    CVariant data = InterPhoneData(phone, CIOSFileSystem::Combine(kITunesFolder, name));
    if (data.m_vType == VariantType_Buffer)
      files.emplace(name, data);
  }
  info.emplace("iTunes Files", CVariant(files));
  CVariant settings;
  if (m_pDevice->GetVariantKeyValue(std::string(), "com.apple.iTunes", &settings) &&
      settings.m_vType != VariantType_Empty)
    info.emplace("iTunes Settings", settings);
  CVariant plist(info);
  CCoreFoundation::CreateXML(plist, zu::backup::FindBackupFile(folder, "Info.Plist"), true);
  return true;
}
