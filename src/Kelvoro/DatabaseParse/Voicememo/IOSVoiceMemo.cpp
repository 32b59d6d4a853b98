// The voice-memo catalogue: fetching and loading the store, queueing recordings, and writing them back.
#include "Kelvoro/DatabaseParse/Voicememo/IOSVoiceMemo.h"

#include <climits>
#include <cstdlib>
#include <vector>

#include <boost/make_shared.hpp>

#include "AppUtility.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "TimeCovert.h"
#include "WriteLog.h"
#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSFileSystem/PhoneFileReplace.h"
#include "XMediaCore/MediaInfoCopy.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace catalogue = zu::catalogue;
namespace paths = zu::filesystem::path_utility;

namespace {

const char kLocalStore[] = "Recordings.db";
// Added to the store's name both on the phone and locally, since SQLite looks for these files
// right beside the database.
const char* const kCompanions[] = {"-shm", "-wal"};
constexpr int kMaxReplacements = 1000;
// The revision row's ZREVISION_ID of a new recording.
constexpr int kNewRevision = 10;

// LoadItems extracts the columns in this order. The date order does not outlast loading, because
// the map sorts by the text of the ID, with "10" before "2".
const char kListQuery[] =
    "select Z_PK,Z_ENT,Z_OPT,ZDATE,ZDURATION,ZCUSTOMLABEL,ZPATH from [ZRECORDING] order by ZDATE desc";
const char kLastKeyQuery[] = "select Z_MAX from Z_PRIMARYKEY where Z_NAME='Recording'";
const char kRecordingDelete[] = "delete from ZRECORDING where Z_PK=?1";
const char kRevisionDelete[] = "delete from ZENTITYREVISION where Z_PK =?1";
// The key is bound to both ?1 and ?2, so a new recording's ZRECORDINGID equals its Z_PK. The
// entity and version fields of the record are not used in this layout.
const char kRecordingInsert8[] =
    "insert into ZRECORDING(Z_PK,Z_ENT,Z_OPT,ZLABELPRESET,ZRECORDINGID, ZDATE,ZDURATION,ZCUSTOMLABEL,ZPATH) "
    "values(?1,3,3,7,?2,?3,?4,?5,?6)";
const char kRevisionInsert[] =
    "insert into ZENTITYREVISION(Z_PK,Z_ENT,Z_OPT,ZRECORDING_ID, ZREVISION_ID,ZREVISION_TYPE) values(?1,2,1,?2,?3,0)";
// The form for versions below kRevisionVersion: it has no ZRECORDINGID, and takes entity and
// version from the record.
const char kRecordingInsert6[] =
    "insert into ZRECORDING(Z_PK,Z_ENT,Z_OPT,ZLABELPRESET,ZDATE,ZDURATION,ZCUSTOMLABEL,ZPATH) "
    "values(?1,?2,?3,7,?4,?5,?6,?7)";
const char kLastKeyUpdate[] = "update Z_PRIMARYKEY set  Z_MAX = ?1 where Z_NAME='Recording'";
const char kNextIdUpdate[] = "update ZDATABASEPROPERTY set  ZVALUE = ?1 where ZKEY='NextRecordingID'";

// The recording's path on the AFC connection: the stored path without the media root.
std::string InterPhonePath(const TavroVoiceMemo& memo) {
  // "/var/mobile/Media/Recordings/5.m4a" becomes "/Recordings/5.m4a". A path already without the
  // root stays as it is, so loaded records (stripped) and new ones (full path) can both be passed.
  return CAppUtil::Replace(memo.Path, CIOSVoiceMemo::kMediaRoot, "", kMaxReplacements);
}

// True when the phone path names a file right in the recordings folder.
bool InterIsRecordingFile(const std::string& phonePath) {
  const std::string folder = CIOSVoiceMemo::kFolder;
  // The prefix is compared first, which also guarantees that the path is long enough for substr.
  return phonePath.compare(0, folder.size(), folder) == 0 && catalogue::IsPlainName(phonePath.substr(folder.size()));
}

}  // namespace

CIOSVoiceMemo::CIOSVoiceMemo(CIOSDevice* device) : m_pDevice(device) {}

// Closed by hand because members are destroyed in reverse order: the working folder would
// otherwise be removed while the connection still had its files open.
CIOSVoiceMemo::~CIOSVoiceMemo() { m_db.Close(); }

// Without a device this gives 0, which is below kFirstWritableVersion, so adding and deleting are
// refused.
int CIOSVoiceMemo::InterVersion() const { return m_pDevice ? m_pDevice->OSVersion() : 0; }

bool CIOSVoiceMemo::Parse() {
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  if (!afc || m_bParsed)
    return false;
  m_pFolder.reset(new zu::filesystem::scoped_tmp_dir);
  if (m_pFolder->path().empty())
    return false;
  CIOSFileSystem files(afc, m_pDevice->TimeZoneOffset());
  const std::string local = paths::combine(m_pFolder->path().c_str(), kLocalStore, "/");
  // Unlike a missing ringtone list, a missing store is a failure too: there would be no copy to
  // write into.
  if (catalogue::FetchPhoneFile(files, kStorePath, local) != catalogue::Fetch::kRead)
    return false;
  for (const char* suffix : kCompanions) {
    // The log holds rows the store file may lack: a log that is there but cannot be read stops the parse.
    if (catalogue::FetchPhoneFile(files, std::string(kStorePath) + suffix, local + suffix) ==
            catalogue::Fetch::kFailed &&
        std::string(suffix) == "-wal")
      return false;
  }
  // A copy that does not open leaves no connection: every statement then fails to prepare.
  m_db.OpenUntrusted(local.c_str());
  // Either failure empties the map and closes the copy, so rows read before an error are not left
  // behind as if they were the whole list.
  if (!LoadItems() || !LoadIDS()) {
    m_mapVoiceMemo.clear();
    m_db.Close();
    return false;
  }
  m_bParsed = true;
  return true;
}

bool CIOSVoiceMemo::LoadItems() {
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  CIOSFileSystem files(afc, m_pDevice ? m_pDevice->TimeZoneOffset() : 0.0);
  CSqliteOperator op(m_db);
  op.PrepareSQL(kListQuery);
  while (op.Next()) {
    boost::shared_ptr<TavroVoiceMemo> memo = boost::make_shared<TavroVoiceMemo>();
    int key = 0;
    op >> key >> memo->Entity >> memo->Version >> memo->Date >> memo->Duration >> memo->ShowName >> memo->Path;
    memo->ID = std::to_string(key);
    // Stored without the media root from here on, since the file calls on the AFC connection
    // expect such a path.
    memo->Path = InterPhonePath(*memo);
    // The store counts seconds and the record milliseconds: 12.5 becomes 12500. InterWriteRecord
    // divides again.
    memo->Duration *= 1000.0;
    Tavro_FileInfo info;
    // The phone is asked only about files right in the recordings folder; for other paths the size
    // keeps its initial value.
    if (InterIsRecordingFile(memo->Path) && files.GetFileInfo(memo->Path, info))
      memo->Size = info.Size;
    m_mapVoiceMemo[memo->ID] = memo;
  }
  return !zu::db::ReadFailed(op, "voice memos");
}

bool CIOSVoiceMemo::LoadIDS() {
  CSqliteOperator op(m_db);
  op.PrepareSQL(kLastKeyQuery);
  // If the table has no row for recordings, m_nLastPK keeps its initial 1 and the first added memo
  // gets key 2.
  while (op.Next())
    op >> m_nLastPK;
  return !zu::db::ReadFailed(op, "voice memo keys");
}

bool CIOSVoiceMemo::AddVoiceMemo(const std::string& path, boost::shared_ptr<TavroVoiceMemo>& record) {
  // The upper bound keeps the increment below from overflowing an int.
  if (!m_bParsed || InterVersion() < kFirstWritableVersion || m_nLastPK >= INT_MAX || m_nLastPK < 0)
    return false;
  const std::string ext = paths::get_file_ext(path.c_str());
  MediaCore_MediaInfo info;
  bool read = false;
  // Both the result and the read flag must be true. This comes before the key is taken, so a file
  // that is refused leaves no gap in the numbering.
  if (!zu::media::ReadPropertiesOfCopy(path, ext, &read, info) || !read)
    return false;
  const int key = ++m_nLastPK;
  boost::shared_ptr<TavroVoiceMemo> memo = boost::make_shared<TavroVoiceMemo>();
  memo->ID = std::to_string(key);
  memo->Version = 3;
  memo->Entity = 1;
  memo->Duration = static_cast<double>(info.Duration);
  memo->Date = CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(CTimeCovert::PhoneOffset(m_pDevice->TimeZoneOffset()));
  memo->ShowName = paths::get_file_main_name(path.c_str());
  memo->LocalPath = path;
  const long long size = zu::filesystem::file_utility::get_filesize(path.c_str());
  memo->Size = size > 0 ? static_cast<unsigned long long>(size) : 0;
  // Uses the full path, as the store's own rows do. With a last key of 7, a local "song.m4a"
  // becomes "/var/mobile/Media/Recordings/8.m4a"; the title survives in ShowName only.
  memo->Path = std::string(kMediaRoot) + kFolder + memo->ID + "." + ext;
  memo->Operator = Tavro_OperationType_Add;
  m_mapVoiceMemo[memo->ID] = memo;
  record = memo;
  return true;
}

bool CIOSVoiceMemo::DeleteVoiceMemo(const std::string& id) {
  if (!m_bParsed || InterVersion() < kFirstWritableVersion)
    return false;
  auto found = m_mapVoiceMemo.find(id);
  // Sync later deletes the file at this path, so a row pointing elsewhere on the phone cannot be
  // marked.
  if (found == m_mapVoiceMemo.end() || !InterIsRecordingFile(InterPhonePath(*found->second)))
    return false;
  found->second->Operator = Tavro_OperationType_Delete;
  return true;
}

// The fold binds the values from left to right, the first to ?1, so the order of the arguments
// must follow the numbering in the statement.
template <typename... Values>
bool CIOSVoiceMemo::InterRun(const char* sql, const Values&... values) {
  CSqliteOperator op(m_db);
  if (!op.PrepareSQL(sql))
    return false;
  (op << ... << values);
  return op.Execute();
}

bool CIOSVoiceMemo::InterWriteRecord(const TavroVoiceMemo& memo, int version) {
  const int pk = std::atoi(memo.ID.c_str());
  const bool revisions = version >= kRevisionVersion;
  if (memo.Operator == Tavro_OperationType_Delete)
    return InterRun(kRecordingDelete, pk) && (!revisions || InterRun(kRevisionDelete, pk));
  const double seconds = memo.Duration / 1000.0;
  // The recording row and its revision row belong together; a failure of either makes the caller
  // give up the whole transaction.
  if (revisions)
    return InterRun(kRecordingInsert8, pk, pk, memo.Date, seconds, memo.ShowName, memo.Path) &&
           InterRun(kRevisionInsert, pk, pk, kNewRevision);
  return InterRun(kRecordingInsert6, pk, memo.Entity, memo.Version, memo.Date, seconds, memo.ShowName, memo.Path);
}

bool CIOSVoiceMemo::Sync(boost::shared_ptr<IProgressCallback>, int* cancel) {
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  if (!m_bParsed || !afc)
    return false;
  m_bParsed = false;  // the copy is written now; the catalogue is not used again
  const int version = InterVersion();
  CIOSFileSystem files(afc, m_pDevice->TimeZoneOffset());
  std::vector<std::string> uploaded, removals;
  bool written = true;
  {
    // The block ends the transaction before the checkpoint below, which could not complete while a
    // write was still open on this connection.
    AutoTransaction transaction(m_db, false);
    for (auto item = m_mapVoiceMemo.begin(); written && item != m_mapVoiceMemo.end(); ++item) {
      const TavroVoiceMemo& memo = *item->second;
      // A local path marks a memo queued by AddVoiceMemo. If such a memo was deleted before Sync,
      // neither branch applies: it has no row in the store and no file on the phone.
      const bool added = !memo.LocalPath.empty();
      if (memo.Operator == Tavro_OperationType_Delete && !added) {
        written = InterWriteRecord(memo, version);
        removals.push_back(InterPhonePath(memo));
      } else if (memo.Operator == Tavro_OperationType_Add) {
        boost::shared_ptr<CopyFileParam> param = boost::make_shared<CopyFileParam>();
        param->m_strSrcPath = memo.LocalPath;
        param->m_strDstName = InterPhonePath(memo);
        param->m_pCancel = cancel;
        // The row is written first, so no upload starts after a failed statement. A failed or
        // cancelled upload ends the loop, and the rows are not committed.
        written = InterWriteRecord(memo, version) && catalogue::UploadNewFile(files, param) == 0;
        if (written)
          uploaded.push_back(param->m_strDstName);
      }
    }
    // The last key is saved in the same transaction as the rows, so the store cannot hold new
    // recordings with an old counter. Commit comes last and runs only if all before it succeeded.
    written = written && InterRun(kLastKeyUpdate, m_nLastPK) &&
              (version < kRevisionVersion || InterRun(kNextIdUpdate, m_nLastPK)) && transaction.Commit() == SQLITE_OK;
  }
  // The log goes into the store file, which then goes up alone.
  written =
      written && sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
  // Close stands on the left so that it runs even after a failure. The file must be closed before
  // it is sent to the phone.
  written = m_db.Close() == SQLITE_OK && written;
  const std::string local = paths::combine(m_pFolder->path().c_str(), kLocalStore, "/");
  if (!written || zu::ReplacePhoneFile(files, local, kStorePath) != 0) {
    CWriteLog::Get()->WriteIOSLog("voice memos not written");
    // The phone still has its old store here, which does not list these files, so they would stay
    // behind unused.
    for (const std::string& path : uploaded)
      files.DeleteFile(path);
    return false;
  }
  // The new store is in place from here on, so nothing is undone any more; a leftover file only
  // makes the result false.
  bool all = true;
  // The phone's log and index belong to the store that was replaced; then the deleted recordings' files go.
  std::vector<std::string> stale;
  for (const char* suffix : kCompanions)
    stale.push_back(std::string(kStorePath) + suffix);
  stale.insert(stale.end(), removals.begin(), removals.end());
  for (const std::string& path : stale) {
    if (!files.DeleteFile(path) && files.FileExist(path))
      all = false;
  }
  return all;
}
