// Device object: the ringtones on the phone, from a freshly read ringtone catalogue under the media-library lock.
#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Ringtone/IOSRingtone.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

int CIOSDevice::GetRingtone(TavroListCallback list, std::string& user) {
  CIOSOperationLog log("GetRingtone");
  std::string json = "[]";
  {
    boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
    CIOSFileSystem files(MediaAfc());
    boost::shared_ptr<CIOSRingtone> catalogue(new CIOSRingtone(this));
    catalogue->Parse();  // an unreadable catalogue has no ringtones
    m_ringtoneSlot.Set(catalogue);
    Tavro_RingtoneInfoList ringtones;
    for (const auto& entry : catalogue->m_mapRingtoneBySyncID) {
      if (files.FileExist(entry.second->Location))
        ringtones.push_back(zu::media::PresentRingtone(*entry.second));
    }
    if (!list)
      return 0;
    CJsonConvert::JsonConvert(ringtones, json);
  }
  list->OnGetInfoList(json, user);
  return 0;
}
