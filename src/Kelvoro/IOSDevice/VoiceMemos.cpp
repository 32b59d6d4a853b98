// Device object: the voice memos over a catalogue made for each call, one operation at a time under the
// voice-memo lock (each change uploads the whole store).
#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Voicememo/IOSVoiceMemo.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"

int CIOSDevice::GetVoiceMemo(TavroListCallback list, std::string& user) {
  std::string json = "[]";
  {
    boost::mutex::scoped_lock lock(m_mutexVoiceMemo);
    CIOSVoiceMemo catalogue(this);
    catalogue.Parse();  // a store that cannot be read lists nothing
    if (!list)
      return 0;
    TavroVoiceMemoList memos;
    for (const auto& entry : catalogue.m_mapVoiceMemo)
      memos.push_back(entry.second);
    CJsonConvert::JsonConvert(memos, json, TimeZoneOffset());
  }
  list->OnGetInfoList(json, user);  // outside the lock: the host may call the device again
  return 0;
}

int CIOSDevice::AddVoiceMemo(std::string& files, TavroProgress progress, std::string& result) {
  CIOSOperationLog log("AddVoiceMemo");
  CommonPathParamList items;
  if (!CJsonConvert::JsonConvert(files, items))
    return ios_result::kBadJson;
  boost::mutex::scoped_lock lock(m_mutexVoiceMemo);
  CIOSVoiceMemo catalogue(this);
  catalogue.Parse();
  TavroVoiceMemoList added;
  for (const auto& item : items) {
    boost::shared_ptr<TavroVoiceMemo> memo;
    if (catalogue.AddVoiceMemo(item->Path, memo))  // a file that is no audio is skipped
      added.push_back(memo);
  }
  if (!catalogue.Sync(progress, nullptr))
    return ios_result::kGeneralFailure;
  CJsonConvert::JsonConvert(added, result, 0);
  return 0;
}

int CIOSDevice::DeleteVoiceMemo(std::string& items) {
  CIOSOperationLog log("DeleteVoiceMemo");
  CommonPathParamList list;
  if (!CJsonConvert::JsonConvert(items, list))
    return ios_result::kBadJson;
  boost::mutex::scoped_lock lock(m_mutexVoiceMemo);
  CIOSVoiceMemo catalogue(this);
  catalogue.Parse();
  for (const auto& item : list)
    catalogue.DeleteVoiceMemo(item->ID);  // an id the store does not hold is ignored
  return catalogue.Sync(boost::shared_ptr<IProgressCallback>(), nullptr) ? 0 : ios_result::kGeneralFailure;
}
