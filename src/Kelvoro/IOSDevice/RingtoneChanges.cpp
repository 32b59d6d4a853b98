// Device object: ringtones imported and deleted in the device's ringtone catalogue, handed to the phone by one media
// sync of its iTunes database read afresh, then by the catalogue's own sync of the files and the ringtone list;
// under the media-library lock.
#include <memory>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "JsonCovert.h"
#include "TextUtility.h"
#include "Kelvoro/DatabaseParse/Ringtone/IOSRingtone.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaChanges.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace fs = boost::filesystem;
namespace path_utility = zu::filesystem::path_utility;

namespace {

typedef std::vector<std::unique_ptr<zu::filesystem::scoped_tmp_dir>> Folders;

// The device's catalogue, made and read when the slot is empty.
boost::shared_ptr<CIOSRingtone> InterCatalogue(CIOSDevice& device) {
  boost::shared_ptr<CIOSRingtone> catalogue = device.RingtoneSlot().Get();
  if (!catalogue) {
    catalogue.reset(new CIOSRingtone(&device));
    catalogue->Parse();  // an unreadable list gives no ringtones
    device.RingtoneSlot().Set(catalogue);
  }
  return catalogue;
}

// A file whose extension is not "m4r" (any case) copied through a folder B to A/<main name>.m4r, its content
// unchanged; A joins the folders. The source itself when it is an "m4r" file or a step fails.
std::string InterRingtoneFile(const std::string& source, Folders& folders) {
  const std::string ext = path_utility::get_file_ext(source.c_str());
  if (zu::text::string_utility_t<char>::compare_nocase(ext.c_str(), "m4r") == 0)
    return source;
  std::unique_ptr<zu::filesystem::scoped_tmp_dir> a(new zu::filesystem::scoped_tmp_dir);
  zu::filesystem::scoped_tmp_dir b;
  if (a->path().empty() || b.path().empty())
    return source;
  const std::string copy = b.path() + "src." + ext;
  const std::string dest = a->path() + "dest.m4r";
  const std::string named = a->path() + path_utility::get_file_main_name(source.c_str()) + ".m4r";
  boost::system::error_code error;
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, error);
  if (!error)
    fs::copy_file(copy, dest, fs::copy_options::overwrite_existing, error);
  if (!error)
    fs::rename(dest, named, error);
  if (error)
    return source;
  folders.push_back(std::move(a));
  return named;
}

// The catalogue's pending changes in the phone's database read afresh through one media sync, then the
// catalogue's own sync: the media sync's code, or 100000 when the catalogue's sync fails after it.
int InterSyncRingtones(CIOSDevice& device, CIOSRingtone& catalogue, const TavroProgress& progress, int* cancel) {
  std::unique_ptr<CITunesCDB> database = catalogue.PendingDatabase();
  const int code = zu::media::RunMediaSync(device, database.get(), nullptr, progress, cancel);
  if (code != 0)
    return code;
  return catalogue.Sync(progress, cancel) ? 0 : ios_result::kGeneralFailure;
}

}  // namespace

int CIOSDevice::ImportRingtone(std::string& files, TavroProgress progress, int* cancel, std::string& result) {
  CIOSOperationLog log("ImportRingtone");
  CommonPathParamList items;
  if (!CJsonConvert::JsonConvert(files, items))
    return ios_result::kBadJson;
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  boost::shared_ptr<CIOSRingtone> catalogue = InterCatalogue(*this);
  Folders folders;  // the converted files, needed up to the catalogue's sync
  std::vector<long long> added;
  Tavro_RingtoneInfoList ringtones;
  const int count = static_cast<int>(items.size());
  int index = 0;
  for (const auto& item : items) {
    if (progress)
      progress->OnProgress(count, index, item->ParamText.c_str(), static_cast<float>(count), static_cast<float>(index));
    ++index;
    IOSTrackInfo* track = nullptr;
    if (!catalogue->AddRingtone(InterRingtoneFile(item->Path, folders), &track) || !track) {
      for (long long id : added)
        catalogue->WithdrawRingtone(id);
      return ios_result::kGeneralFailure;
    }
    track->Param = item->ParamText;
    added.push_back(track->SyncID);
    ringtones.push_back(zu::media::PresentRingtone(*track));
  }
  const int code = InterSyncRingtones(*this, *catalogue, progress, cancel);
  if (code == 0)
    CJsonConvert::JsonConvert(ringtones, result);
  return code;
}

int CIOSDevice::DeleteRingtone(std::string& items) {
  CIOSOperationLog log("DeleteRingtone");
  CommonPathParamList entries;
  if (!CJsonConvert::JsonConvert(items, entries))
    return ios_result::kBadJson;
  boost::recursive_mutex::scoped_lock lock(m_mutexMediaLibrary);
  boost::shared_ptr<CIOSRingtone> catalogue = InterCatalogue(*this);
  for (const auto& entry : entries)
    catalogue->DeleteRingtone(zu::text::format_utility_t<char>::str_to_sint64(entry->ID));
  return InterSyncRingtones(*this, *catalogue, TavroProgress(), nullptr);
}
