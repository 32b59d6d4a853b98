// The e-book catalogue: reading both book lists, queueing imports and removals.
#include "Kelvoro/DatabaseParse/EBook/IOSEbook.h"

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "AppUtility.h"
#include "GUIDHelp.h"
#include "TextUtility.h"
#include "TimeCovert.h"
#include "WriteLog.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace catalogue = zu::catalogue;
namespace paths = zu::filesystem::path_utility;

namespace {

typedef zu::text::string_utility_t<char> Text;

// Indexed by list number like kListPaths, so a book of list 1 gets a Location under the purchases
// folder, and InterListOf can later tell the list from that folder.
const char* const kListFolders[CIOSEbook::kListCount] = {CIOSEbook::kBooksFolder, CIOSEbook::kPurchasesFolder};
constexpr int kMaxReplacements = 1000;

// A size below 2 GB passes unchanged; a larger one keeps its low 32 bits, so 4294967297 becomes 1.
int InterLow32(unsigned long long size) { return static_cast<int>(static_cast<unsigned int>(size)); }

}  // namespace

CIOSEbook::CIOSEbook(CIOSDevice* device) : m_pDevice(device) {}

CIOSEbook::~CIOSEbook() = default;

// The returned 1 does not tell whether anything was read. Without a media channel m_bParsed stays
// as it was, and Sync refuses to run while it is false; how each list fared is kept in
// m_bListWritable.
int CIOSEbook::Parse() {
  CWriteLog* log = CWriteLog::Get();
  log->WriteIOSLog("ebook parse");
  CIOSAfcChannelPtr afc = m_pDevice ? m_pDevice->MediaAfc() : CIOSAfcChannelPtr();
  if (!afc)
    return 1;
  CIOSFileSystem files(afc, m_pDevice->TimeZoneOffset());
  for (int list = 0; list < kListCount; ++list) {
    log->WriteIOSLog(list == 0 ? "ebook Books.plist" : "ebook Purchases.plist");
    // The local copy is private phone data; it goes when the list has been read.
    zu::filesystem::scoped_tmp_file local;
    // A missing temporary path counts as a failed fetch, not as an absent list: absent would make
    // the list writable, and Sync would then replace the phone's list with one lacking its books.
    const catalogue::Fetch fetched = local.path().empty()
                                         ? catalogue::Fetch::kFailed
                                         : catalogue::FetchPhoneFile(files, kListPaths[list], local.path());
    // A list that was fetched is writable only if it also parses, while an absent one is writable
    // because there is nothing to lose and Sync may create it.
    if (fetched == catalogue::Fetch::kRead)
      m_bListWritable[list] = InterParsePlist(list, local.path());
    else
      m_bListWritable[list] = fetched == catalogue::Fetch::kAbsent;
    if (!m_bListWritable[list])
      log->WriteIOSLog((std::string("ebook list not read: ") + kListPaths[list]).c_str());
  }
  m_bParsed = true;
  log->WriteIOSLog("ebook parse end");
  return 1;
}

bool CIOSEbook::InterParsePlist(int list, const std::string& localPath) {
  CVariant root;
  CCoreFoundation::ManagedPropertyListFromXMLData(localPath, &root);
  const CVariant* books = zu::VariantEntry(root, "Books", VariantType_Array);
  if (!books)
    return false;
  CIOSFileSystem files(m_pDevice->MediaAfc(), m_pDevice->TimeZoneOffset());
  const int offset = CTimeCovert::PhoneOffset(m_pDevice->TimeZoneOffset());
  for (const CVariant& item : *books->GetP<std::vector<CVariant>>()) {
    if (item.m_vType != VariantType_Dict)
      continue;
    boost::shared_ptr<IOSTrackInfo> book = boost::make_shared<IOSTrackInfo>();
    zu::VariantText(item, "Artist", book->Artist);
    zu::VariantText(item, "Genre", book->Genre);
    zu::VariantText(item, "Name", book->Title);
    Origin origin;
    origin.list = list;
    if (const CVariant* path = zu::VariantEntry(item, "Path", VariantType_String)) {
      origin.hasPath = true;
      origin.path = path->Get();
      book->Location = paths::combine(kListFolders[list], origin.path.c_str(), "/");
      // Only a plain file name names a book of the folder; any other "Path" is listed and written back as read,
      // and the phone is not asked about it.
      const bool plain = catalogue::IsPlainName(origin.path);
      // For a path that is not plain this keeps its initial values, and the times and a PDF's size
      // are taken from those.
      Tavro_FileInfo info;
      if (plain)
        files.GetFileInfo(book->Location, info);
      book->ModifyTime = book->AddTime =
          static_cast<unsigned int>(CTimeCovert::StringToTimeSpan_1970(info.ModifyTime, offset));
      const std::string ext = paths::get_file_ext(book->Location.c_str());
      // The extension alone decides, in any letter case. Whatever is not "pdf" counts as an EPUB,
      // which lies on the phone as a folder, so its size is the sum of a folder walk; InterRemove
      // later chooses between file and folder by this kind.
      if (Text::compare_nocase(ext.c_str(), "pdf") == 0) {
        book->MediaKind = IphoneMediaKind_PDF;
        book->Size = InterLow32(info.Size);
      } else {
        book->MediaKind = IphoneMediaKind_EPUB;
        unsigned long long total = 0;
        if (plain)
          files.GetDirSize(book->Location, kBookDepth, &total);
        book->Size = InterLow32(total);
      }
      book->MediaType = CApplication::MediaKindToMediaType(book->MediaKind);
    }
    long long id = 0;
    if (const CVariant* pid = zu::VariantEntry(item, "Persistent ID", VariantType_String)) {
      id = CGUIDHelp::ConvertHexStringToNumber(pid->Get());
    } else {
      // Without a "Persistent ID" the file name may serve as the number: "1234.epub" gives 1234.
      id = zu::text::format_utility_t<char>::str_to_sint64(paths::get_file_main_name(book->Location.c_str()));
      // An entry without an id gets one of its own, so that it is not lost to another one's key.
      if (id == 0)
        id = CGUIDHelp::CreatePID();
    }
    // The map key and SyncID must stay equal, because InterTargetable, InterListOf and InterEntry
    // look up the origin by SyncID.
    book->SyncID = book->ItemPID = id;
    // An id met twice keeps the later entry, book and origin together; as list 1 is read after
    // list 0, a purchased book replaces one of the same id from the first list.
    m_mapEBookBySyncID[id] = book;
    m_mapOrigin[id] = origin;
    // A book named by a list is no longer waiting for its upload, so WithdrawEBook must leave it
    // alone and a removal must reach the phone.
    m_setUnplaced.erase(id);
  }
  return true;
}

CITunesCDB* CIOSEbook::InterDatabase() {
  if (!m_iTunesCDB && m_pDevice) {
    bool read = false;
    // A failed read is not kept, so the next call tries again.
    std::unique_ptr<CITunesCDB> database = catalogue::ReadPhoneDatabase(m_pDevice, &read);
    if (read)
      m_iTunesCDB = std::move(database);
  }
  return m_iTunesCDB.get();
}

int CIOSEbook::AddEBook(const std::string& path, IOSTrackInfo** book) {
  if (!m_pDevice || !book)
    return 0;
  const std::string ext = paths::get_file_ext(path.c_str());
  const IphoneMediaType type =
      Text::compare_nocase(ext.c_str(), "epub") == 0 ? IphoneMediaType_EPUB : IphoneMediaType_PDF;
  // Taken before InterDatabase, since that call may read the phone's database.
  boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
  CITunesCDB* database = InterDatabase();
  IOSTrackInfo* track = nullptr;
  if (database)
    database->InsertTrack(path, type, -1, &track);
  if (!track)
    return 0;
  // The map gets its own record, so the Location change and later Operator marks do not touch the
  // database's track, and the pointer handed out stays valid when Sync swaps the database. It ends
  // when the map drops the book.
  boost::shared_ptr<IOSTrackInfo> copy = boost::make_shared<IOSTrackInfo>();
  *copy = *track;
  // The track's path is colon-separated, while the file calls need slashes: ":Books:a.pdf" becomes
  // "/Books/a.pdf".
  copy->Location = CAppUtil::Replace(copy->Location, ":", "/", kMaxReplacements);
  m_mapEBookBySyncID[track->SyncID] = copy;
  // An origin left under this id would make InterTargetable judge the new book by an old "Path"
  // instead of its Location.
  m_mapOrigin.erase(track->SyncID);
  m_setUnplaced.insert(track->SyncID);
  *book = copy.get();
  return 1;
}

void CIOSEbook::WithdrawEBook(long long syncId) {
  // The erase is also the test: it removes nothing for a book that was read from a list or already
  // placed.
  if (m_setUnplaced.erase(syncId) == 0)
    return;
  m_mapEBookBySyncID.erase(syncId);
  if (m_iTunesCDB) {
    boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
    m_iTunesCDB->DeleteTrackBySyncID(syncId);
  }
}

bool CIOSEbook::InterTargetable(const IOSTrackInfo& book) const {
  // The "Path" as read comes before Location, because Location's last part can look plain when the
  // whole does not: "sub/x.pdf" would pass as "x.pdf".
  auto origin = m_mapOrigin.find(book.SyncID);
  if (origin != m_mapOrigin.end())
    return origin->second.hasPath && catalogue::IsPlainName(origin->second.path);
  return catalogue::IsPlainName(paths::get_file_name(book.Location.c_str()));
}

int CIOSEbook::DeleteEBook(long long syncId) {
  auto found = m_mapEBookBySyncID.find(syncId);
  if (found == m_mapEBookBySyncID.end() || !InterTargetable(*found->second))
    return 0;
  // Only a mark: the record stays in the map so that Sync can still find the file to remove, and
  // Reset drops it. On a book still queued it replaces the Add mark, so that book is not uploaded.
  found->second->Operator = Tavro_OperationType_Delete;
  // With no database loaded nothing is lost, as InterSyncDatabase applies the mark to the copy it
  // reads afresh.
  if (m_iTunesCDB) {
    boost::lock_guard<boost::recursive_mutex> guard(m_pDevice->MediaLibraryLock());
    m_iTunesCDB->DeleteTrackBySyncID(syncId);
  }
  return 1;
}

void CIOSEbook::Reset() {
  for (auto it = m_mapEBookBySyncID.begin(); it != m_mapEBookBySyncID.end();) {
    if (it->second->Operator == Tavro_OperationType_Delete) {
      m_mapOrigin.erase(it->first);
      m_setUnplaced.erase(it->first);
      it = m_mapEBookBySyncID.erase(it);
    } else {
      // Clearing an Add mark keeps the next Sync from uploading the same book again.
      it->second->Operator = Tavro_OperationType_None;
      ++it;
    }
  }
}
