// The e-book sync: books uploaded or removed, the phone's iTunes database and both book lists rewritten.
#include <boost/filesystem/operations.hpp>
#include <boost/thread/locks.hpp>

#include "AppUtility.h"
#include "GUIDHelp.h"
#include "TextUtility.h"
#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"
#include "Kelvoro/DatabaseParse/EBook/IOSEbook.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/BlankDatabase.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSFileSystem/PhoneFileReplace.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace catalogue = zu::catalogue;
namespace paths = zu::filesystem::path_utility;

int CIOSEbook::InterListOf(const IOSTrackInfo& book) const {
  auto origin = m_mapOrigin.find(book.SyncID);
  // The folder would mislead for such a book: "Purchases/x.pdf" read from list 0 has the Location
  // "/Books/Purchases/x.pdf" and would move to list 1, so the list it was read from decides.
  if (origin != m_mapOrigin.end() && !InterTargetable(book))
    return origin->second.list;
  const std::string folder = paths::get_upper_dir(book.Location.c_str());
  return zu::text::string_utility_t<char>::compare_nocase(folder.c_str(), kPurchasesFolder) == 0 ? 1 : 0;
}

CVariant CIOSEbook::InterEntry(const IOSTrackInfo& book) const {
  CVariant entry(std::map<std::string, CVariant>{});
  entry.Add("Name", CVariant(book.Title));
  // A targetable book is named by the last part of its Location, another one by its "Path" exactly
  // as read, and one that had no "Path" is written without the key.
  auto origin = m_mapOrigin.find(book.SyncID);
  if (origin == m_mapOrigin.end() || InterTargetable(book))
    entry.Add("Path", CVariant(paths::get_file_name(book.Location.c_str())));
  else if (origin->second.hasPath)
    entry.Add("Path", CVariant(origin->second.path));
  // Writing the id out, even one Parse had to create, lets the next Parse find the same book under
  // the same key.
  entry.Add("Persistent ID", CVariant(CGUIDHelp::ConvertNumberToHexString(book.SyncID)));
  entry.Add("Genre", CVariant(book.Genre));
  entry.Add("Artist", CVariant(book.Artist));
  entry.Add("Album", CVariant(book.Album));
  return entry;
}

bool CIOSEbook::InterUpload(CIOSFileSystem& files, const IOSTrackInfo& book,
                            const boost::shared_ptr<CopyFileParam>& param) {
  // A new book never goes over something already on the phone.
  if (!InterTargetable(book) || files.FileExist(book.Location))
    return false;
  if (book.MediaKind != IphoneMediaKind_EPUB) {
    param->m_strDstName = book.Location;
    return catalogue::UploadNewFile(files, param) == 0;
  }
  // Must live until CopyDirToDevice returns, as that copies out of this folder.
  zu::filesystem::scoped_tmp_dir unpacked;
  // Passing an error code keeps absolute() from throwing; a path that could not be resolved is
  // left for UnZip to reject.
  boost::system::error_code ignored;
  const std::string archive = boost::filesystem::absolute(book.SourceFile, ignored).string();
  // The unpacking refuses archives whose entries would leave the folder.
  if (unpacked.path().empty() || CAppUtil::UnZip(archive, unpacked.path(), std::string()) != 1)
    return false;
  param->m_strSrcPath = unpacked.path();
  param->m_strDstDir = book.Location;
  if (files.CopyDirToDevice(param) == 0)
    return true;
  // Clears a partly copied folder. It can hold only this upload's files, because the check at the
  // top turned away a Location that already existed.
  files.DeleteDir(book.Location);
  return false;
}

void CIOSEbook::InterRemove(CIOSFileSystem& files, const IOSTrackInfo& book) {
  if (book.MediaKind == IphoneMediaKind_EPUB)
    files.DeleteDir(book.Location);
  else
    files.DeleteFile(book.Location);
}

bool CIOSEbook::InterSyncDatabase(CIOSFileSystem& files, const std::set<long long>& placed) {
  // Held from the read to the replacement, so that no other holder of the lock can write a
  // database in between that this one would overwrite.
  boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
  // Read afresh, so that what a media sync wrote since Parse stays.
  bool read = false;
  std::unique_ptr<CITunesCDB> fresh = catalogue::ReadPhoneDatabase(m_pDevice, &read);
  if (!read)
    return false;
  for (long long id : placed) {
    // AddEBook put the track into m_iTunesCDB under this id. One that is missing fails the whole
    // step before anything is saved, so the phone's database stays as it was.
    CBaseDatabaseElement::Ptr track = m_iTunesCDB ? m_iTunesCDB->FindTrack(id) : CBaseDatabaseElement::Ptr();
    if (!track || !fresh->AdoptTrack(track, -1))
      return false;
  }
  for (const auto& item : m_mapEBookBySyncID) {
    // A book still unplaced never entered the phone's database, so there is nothing to delete.
    if (item.second->Operator == Tavro_OperationType_Delete && !m_setUnplaced.count(item.first))
      fresh->DeleteTrackBySyncID(item.first);
  }
  zu::filesystem::scoped_tmp_file saved;
  if (saved.path().empty() || !fresh->Save(saved.path()) ||
      zu::ReplacePhoneFile(files, saved.path(), zu::itdb::kPhoneDatabasePath) != 0)
    return false;
  // Only after the phone has taken the new file; until then the old database keeps the added
  // tracks, which a repeated Sync needs.
  m_iTunesCDB = std::move(fresh);
  return true;
}

int CIOSEbook::Sync(boost::shared_ptr<IProgressCallback> callback, int* cancel) {
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  if (!m_bParsed || !afc)
    return 0;
  CIOSFileSystem files(afc, m_pDevice->TimeZoneOffset());
  ProgressCallbackParam progress = catalogue::CopyingProgress(m_mapEBookBySyncID);
  bool all = true;
  // The books first: only those that reached the phone whole go into the database and the lists. An added book
  // belongs to Books.plist, which must be one this catalogue may write.
  std::set<long long> placed;
  for (const auto& item : m_mapEBookBySyncID) {
    IOSTrackInfo& book = *item.second;
    if (book.Operator != Tavro_OperationType_Add)
      continue;
    ++progress.m_iIndex;
    // The list is checked before the upload, so no book is copied that its list could not name.
    if (m_bListWritable[InterListOf(book)] &&
        InterUpload(files, book, catalogue::CopyOfAdded(progress, book, callback, cancel))) {
      placed.insert(item.first);
    } else {
      all = false;
      // Its id stays in m_setUnplaced, and that keeps the removal loop below off its Location.
      // This matters when the upload was refused because something was already there: that file is
      // not this book's.
      book.Operator = Tavro_OperationType_Delete;  // never reached the phone: dropped at Reset
    }
  }
  // The database goes before the lists. On failure the uploads are taken back and Sync returns
  // without Reset, so the placed books keep their Add mark and the next Sync uploads them again.
  if (!InterSyncDatabase(files, placed)) {
    CWriteLog::Get()->WriteIOSLog("ebook database not replaced");
    for (long long id : placed)
      InterRemove(files, *m_mapEBookBySyncID[id]);
    return 0;
  }
  for (long long id : placed)
    m_setUnplaced.erase(id);
  // Both lists are rebuilt whole from the map. Starting from empty arrays means a list with no
  // books left still has an array under "Books", which InterParsePlist requires.
  CVariant lists[kListCount] = {CVariant(std::vector<CVariant>{}), CVariant(std::vector<CVariant>{})};
  for (const auto& item : m_mapEBookBySyncID) {
    if (item.second->Operator != Tavro_OperationType_Delete)
      lists[InterListOf(*item.second)].Add(InterEntry(*item.second));
  }
  // Stays false for a list that was skipped as well as for one that failed, and either way the
  // files of its deleted books are kept.
  bool replaced[kListCount] = {false, false};
  for (int list = 0; list < kListCount; ++list) {
    if (!m_bListWritable[list])
      continue;  // a list this catalogue did not read stays as it is
    CVariant root(std::map<std::string, CVariant>{});
    root.Add("Books", lists[list]);
    replaced[list] = catalogue::ReplacePhonePlist(files, root, kListPaths[list]) == 0;
    if (!replaced[list]) {
      CWriteLog::Get()->WriteIOSLog((std::string("ebook list not replaced: ") + kListPaths[list]).c_str());
      all = false;
    }
  }
  // A deleted book goes from the phone only once the list that named it no longer does.
  for (const auto& item : m_mapEBookBySyncID) {
    const IOSTrackInfo& book = *item.second;
    if (book.Operator != Tavro_OperationType_Delete || m_setUnplaced.count(item.first) || !replaced[InterListOf(book)])
      continue;
    InterRemove(files, book);
    // InterRemove reports nothing, so asking for the file afterwards is how a failed removal shows
    // in the result.
    all = all && !files.FileExist(book.Location);
  }
  // Comes last because the loops above still read the marks and origins it clears.
  Reset();
  return all ? 1 : 0;
}
