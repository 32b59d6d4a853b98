// Backup engine: the "Info.plist" summary of a backup (device identity, the iTunes files and settings).
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

#include <algorithm>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Backup/BackupLog.h"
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

// Real iTunes and books files are small: a larger file is left out, and so is any file past the whole's bound.
constexpr unsigned long long kMaxPhoneFileBytes = 4ULL * 1024 * 1024;
constexpr unsigned long long kMaxPhoneFilesBytes = 16ULL * 1024 * 1024;

// The phone files of the summary, read into memory within the bounds.
class CInfoFileReader {
 public:
  explicit CInfoFileReader(CIOSFileSystem& phone) : m_phone(phone) {}
  // The file's bytes as a data value; empty when it cannot be read or is left out (logged).
  CVariant Read(const std::string& path) {
    std::vector<unsigned char> data;
    CVariant value;
    const unsigned long long left = kMaxPhoneFilesBytes - m_nTaken;
    const int result = m_phone.ReadFile(path, data, std::min(kMaxPhoneFileBytes, left));
    if (result != 0 && result != CIOSFileSystem::kCopyNoSource)
      zu::backup::LogPhoneText("backup Info.plist: phone file too large or unreadable, left out: ", path);
    if (result != 0)
      return value;
    m_nTaken += data.size();
    value.SetBuffer(data.data(), static_cast<int>(data.size()));
    return value;
  }

 private:
  CIOSFileSystem& m_phone;
  unsigned long long m_nTaken = 0;
};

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
  CInfoFileReader reader(phone);
  CVariant books = reader.Read(kBooksFile);
  if (books.m_vType == VariantType_Buffer)
    info.emplace("iBooks Data 2", books);
  std::map<std::string, CVariant> files;
  for (const char* name : kITunesFiles) {
    CVariant data = reader.Read(CIOSFileSystem::Combine(kITunesFolder, name));
    if (data.m_vType == VariantType_Buffer)
      files.emplace(name, data);
  }
  info.emplace("iTunes Files", CVariant(files));
  // Restoring tools read the installed apps from here; none are recorded.
  info.emplace("Applications", CVariant(std::map<std::string, CVariant>()));
  CVariant settings;
  if (m_pDevice->GetVariantKeyValue(std::string(), "com.apple.iTunes", &settings) &&
      settings.m_vType != VariantType_Empty)
    info.emplace("iTunes Settings", settings);
  CVariant plist(info);
  CCoreFoundation::CreateXML(plist, folder + "/" + zu::backup::kInfoPlistName, true);
  return true;
}
