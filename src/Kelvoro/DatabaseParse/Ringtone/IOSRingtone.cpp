// The ringtone catalogue: reading the phone's list, queueing imports and removals, and carrying them out.
#include "Kelvoro/DatabaseParse/Ringtone/IOSRingtone.h"

#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "AppUtility.h"
#include "GUIDHelp.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "WriteLog.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace catalogue = zu::catalogue;

namespace {

// The location a parsed entry gets: the folder without its leading "/", then the entry's key.
const char kParsedFolder[] = "iTunes_Control/Ringtones/";
constexpr int kMaxReplacements = 1000;

// Keeps the low 32 bits, so a size from 2 GiB up wraps: 3000000000 bytes come out as -1294967296.
// Sizes below that pass through unchanged.
int InterLow32(unsigned long long size) { return static_cast<int>(static_cast<unsigned int>(size)); }

// Parse reads Name, GUID, PID and Total Time back, so key names and types must agree in both
// places: the GUID goes out as hex text, and Parse accepts a PID only as a 64-bit integer.
CVariant InterEntry(const IOSTrackInfo& ringtone) {
  CVariant entry(std::map<std::string, CVariant>{});
  entry.Add("Name", CVariant(ringtone.Title));
  entry.Add("GUID", CVariant(CGUIDHelp::ConvertNumberToHexString(ringtone.ItemPID)));
  entry.Add("PID", CVariant(ringtone.SyncID));
  entry.Add("Total Time", CVariant(ringtone.Duration));
  entry.Add("Protected Content", CVariant(0));
  return entry;
}

}  // namespace

CIOSRingtone::CIOSRingtone(CIOSDevice* device) : m_pDevice(device) {}

CIOSRingtone::~CIOSRingtone() = default;

void CIOSRingtone::InterReadDatabase() {
  if (!m_pDevice)
    return;
  // The mutex is recursive, so a thread that already holds the library lock can still come through
  // here.
  boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
  bool read = false;
  m_iTunesCDB = boost::shared_ptr<CITunesCDB>(catalogue::ReadPhoneDatabase(m_pDevice, &read));
}

bool CIOSRingtone::Parse() {
  // Runs before the list is fetched, so AddRingtone has a database to work in even when the list
  // proves absent or unreadable.
  InterReadDatabase();
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  CIOSFileSystem files(afc, m_pDevice ? m_pDevice->TimeZoneOffset() : 0.0);
  zu::filesystem::scoped_tmp_file local;
  // An empty temporary path counts as a failed fetch, which keeps the download from being tried
  // without a target.
  const catalogue::Fetch fetched =
      local.path().empty() ? catalogue::Fetch::kFailed : catalogue::FetchPhoneFile(files, kListPath, local.path());
  // A phone without a list may be given one: the flag lets Sync create it from the queued
  // ringtones.
  if (fetched == catalogue::Fetch::kAbsent) {
    m_bListWritable = true;
    return true;
  }
  // The writable flag is not set here, and Sync refuses to run without it. Otherwise a passing
  // read error could end in a nearly empty list on the phone.
  if (fetched == catalogue::Fetch::kFailed) {
    CWriteLog::Get()->WriteIOSLog("ringtone list not read");
    return false;
  }
  CVariant root;
  CCoreFoundation::ManagedPropertyListFromXMLData(local.path(), &root);
  // Checked before the map is touched, so a list without a "Ringtones" dictionary adds no entries.
  const CVariant* ringtones = zu::VariantEntry(root, "Ringtones", VariantType_Dict);
  if (!ringtones)
    return false;
  for (const auto& item : *ringtones->GetP<std::map<std::string, CVariant>>()) {
    const CVariant& value = item.second;
    if (value.m_vType != VariantType_Dict)
      continue;
    boost::shared_ptr<IOSTrackInfo> ringtone = boost::make_shared<IOSTrackInfo>();
    // The key "ABCD.m4r" becomes "iTunes_Control/Ringtones/ABCD.m4r", from which the file name can
    // be cut again.
    ringtone->Location = kParsedFolder + item.first;
    if (const CVariant* guid = zu::VariantEntry(value, "GUID", VariantType_String))
      ringtone->ItemPID = CGUIDHelp::ConvertHexStringToNumber(guid->Get());
    zu::VariantText(value, "Name", ringtone->Title);
    int duration = 0;
    // Looked up without a fixed type, unlike GUID and PID: VariantInteger decides whether the
    // value can serve as a number, and the duration is left alone if not.
    auto found = value.GetP<std::map<std::string, CVariant>>()->find("Total Time");
    if (found != value.GetP<std::map<std::string, CVariant>>()->end() && zu::VariantInteger(found->second, &duration))
      ringtone->Duration = duration;
    // An entry without an id gets one of its own, so that it is not lost to another one's key.
    const CVariant* pid = zu::VariantEntry(value, "PID", VariantType_Int64);
    ringtone->SyncID = pid ? pid->ToInt() : CGUIDHelp::CreatePID();
    // Only a plain file name names a file of the folder; any other key is listed and written back as read.
    Tavro_FileInfo info;
    if (catalogue::IsPlainName(item.first) && files.GetFileInfo(kFolder + item.first, info))
      ringtone->Size = InterLow32(info.Size);
    // Both maps use the sync id. If two entries carry the same PID, the later key in text order
    // takes the slot in both, so record and key still match.
    m_mapRingtoneBySyncID[ringtone->SyncID] = ringtone;
    // A key in m_mapKeys is also the sign that the ringtone is on the phone; Sync and
    // WithdrawRingtone test for it.
    m_mapKeys[ringtone->SyncID] = item.first;
  }
  m_bListWritable = true;
  return true;
}

bool CIOSRingtone::AddRingtone(const std::string& path, IOSTrackInfo** record) {
  if (!m_pDevice || !m_iTunesCDB)
    return false;
  boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
  IOSTrackInfo* track = nullptr;
  // Success is judged by the track pointer alone, which stays null when no track was made.
  m_iTunesCDB->InsertTrack(path, IphoneMediaType_Ringtone, -1, &track);
  if (!track)
    return false;
  // The map gets its own copy because Reset replaces the whole database object. The copy's
  // Location can also be rewritten without changing the track in the database.
  boost::shared_ptr<IOSTrackInfo> copy = boost::make_shared<IOSTrackInfo>();
  *copy = *track;
  // Turns ":iTunes_Control:Ringtones:ABCD.m4r" into "/iTunes_Control/Ringtones/ABCD.m4r", so that
  // Sync can take the file name after the last slash.
  copy->Location = CAppUtil::Replace(copy->Location, ":", "/", kMaxReplacements);
  m_mapRingtoneBySyncID[copy->SyncID] = copy;
  // A leftover key under this id would make the new ringtone look as if it were on the phone
  // already, and WithdrawRingtone would then ignore it.
  m_mapKeys.erase(copy->SyncID);
  if (record)
    *record = copy.get();
  return true;
}

bool CIOSRingtone::DeleteRingtone(long long syncId) {
  auto found = m_mapRingtoneBySyncID.find(syncId);
  if (found == m_mapRingtoneBySyncID.end())
    return false;
  auto key = m_mapKeys.find(syncId);
  // Sync builds the path to delete from folder and key, so a key that is no plain name could point
  // outside the ringtone folder. A queued ringtone has no key yet and passes.
  if (key != m_mapKeys.end() && !catalogue::IsPlainName(key->second))
    return false;
  // Only a mark: Sync leaves the entry out of the list and removes the file, and Reset drops the
  // record.
  found->second->Operator = Tavro_OperationType_Delete;
  if (m_pDevice && m_iTunesCDB) {
    boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
    m_iTunesCDB->DeleteTrackBySyncID(syncId);
  }
  return true;
}

void CIOSRingtone::WithdrawRingtone(long long syncId) {
  auto found = m_mapRingtoneBySyncID.find(syncId);
  // The key test matters during Sync, where a copied ringtone still carries the Add mark but
  // already has a key.
  if (found == m_mapRingtoneBySyncID.end() || found->second->Operator != Tavro_OperationType_Add ||
      m_mapKeys.count(syncId))
    return;
  m_mapRingtoneBySyncID.erase(found);
}

std::unique_ptr<CITunesCDB> CIOSRingtone::PendingDatabase() {
  bool read = false;
  std::unique_ptr<CITunesCDB> fresh = catalogue::ReadPhoneDatabase(m_pDevice, &read);
  // Ids are collected first and withdrawn after the loop, because erasing from the map inside it
  // would invalidate the iterator in use.
  std::vector<long long> gone;
  for (const auto& item : m_mapRingtoneBySyncID) {
    const IOSTrackInfo& ringtone = *item.second;
    if (ringtone.Operator == Tavro_OperationType_Delete) {
      fresh->DeleteTrackBySyncID(item.first);
    } else if (ringtone.Operator == Tavro_OperationType_Add) {
      CBaseDatabaseElement::Ptr track = m_iTunesCDB ? m_iTunesCDB->FindTrack(item.first) : CBaseDatabaseElement::Ptr();
      // The order of the tests counts: a track is adopted only once it is known to exist and its
      // local file is still there.
      if (!track || !zu::filesystem::file_utility::is_file(ringtone.SourceFile.c_str()) ||
          !fresh->AdoptTrack(track, -1))
        gone.push_back(item.first);
    }
  }
  for (long long id : gone)
    WithdrawRingtone(id);
  return fresh;
}

std::string CIOSRingtone::InterEntryKey(const IOSTrackInfo& ringtone) const {
  auto key = m_mapKeys.find(ringtone.SyncID);
  return key != m_mapKeys.end() ? key->second : zu::filesystem::path_utility::get_file_name(ringtone.Location.c_str());
}

bool CIOSRingtone::Sync(boost::shared_ptr<IProgressCallback> callback, int* cancel) {
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  if (!afc || !m_bListWritable)
    return false;  // a list that was not read is never replaced
  CIOSFileSystem files(afc, m_pDevice->TimeZoneOffset());
  ProgressCallbackParam progress = catalogue::CopyingProgress(m_mapRingtoneBySyncID);
  bool all = true;
  // File paths are only gathered here. They are deleted after the list has been replaced, so a
  // failed sync leaves the phone's old list with its files.
  std::vector<std::string> removals;
  std::vector<std::pair<std::string, long long>> placed;  // copied this time: phone path, sync id
  CVariant entries(std::map<std::string, CVariant>{});
  for (const auto& item : m_mapRingtoneBySyncID) {
    IOSTrackInfo& ringtone = *item.second;
    const bool onPhone = m_mapKeys.count(ringtone.SyncID) > 0;
    if (ringtone.Operator == Tavro_OperationType_Delete) {
      if (onPhone)
        removals.push_back(kFolder + m_mapKeys[ringtone.SyncID]);
      continue;
    }
    if (ringtone.Operator == Tavro_OperationType_Add) {
      ++progress.m_iIndex;
      const std::string name = zu::filesystem::path_utility::get_file_name(ringtone.Location.c_str());
      boost::shared_ptr<CopyFileParam> param = catalogue::CopyOfAdded(progress, ringtone, callback, cancel);
      param->m_strDstName = kFolder + name;
      // The name is tested first, so nothing is uploaded under a name that could leave the folder.
      // One failed copy does not stop the others; it only turns the final result false.
      if (!catalogue::IsPlainName(name) || catalogue::UploadNewFile(files, param) != 0) {
        all = false;
        ringtone.Operator = Tavro_OperationType_Delete;  // never reached the phone: dropped at Reset
        continue;
      }
      placed.emplace_back(param->m_strDstName, ringtone.SyncID);
      // Set before the entry is added, so InterEntryKey returns the very name the file was copied
      // under.
      m_mapKeys[ringtone.SyncID] = name;
    }
    // Unmarked ringtones are added too, since the list is rebuilt as a whole; whatever is missing
    // from entries disappears from the phone's list.
    entries.Add(InterEntryKey(ringtone), InterEntry(ringtone));
  }
  CVariant root(std::map<std::string, CVariant>{});
  root.Add("Ringtones", entries);
  if (catalogue::ReplacePhonePlist(files, root, kListPath) != 0) {
    // The phone keeps its list; the files copied for it go again and the marks stay for another sync.
    CWriteLog::Get()->WriteIOSLog("ringtone list not replaced");
    for (const auto& copy : placed) {
      files.DeleteFile(copy.first);
      // Without its key the ringtone counts as not on the phone again, and its Add mark makes the
      // next Sync copy it anew.
      m_mapKeys.erase(copy.second);
    }
    return false;
  }
  for (const std::string& path : removals) {
    // A failed delete matters only if the file is still there; one that was already gone is fine.
    if (!files.DeleteFile(path) && files.FileExist(path))
      all = false;
  }
  Reset();
  return all;
}

void CIOSRingtone::Reset() {
  for (auto it = m_mapRingtoneBySyncID.begin(); it != m_mapRingtoneBySyncID.end();) {
    if (it->second->Operator == Tavro_OperationType_Delete) {
      // The key goes first, because the iterator is no longer valid once its record is erased.
      m_mapKeys.erase(it->first);
      it = m_mapRingtoneBySyncID.erase(it);
    } else {
      it->second->Operator = Tavro_OperationType_None;
      ++it;
    }
  }
  InterReadDatabase();
}
