// Device object: the e-book albums and books over the device's e-book catalogue, one operation at a time under
// the e-book lock.
#include <vector>

#include "JsonCovert.h"
#include "TextUtility.h"
#include "TimeCovert.h"
#include "Kelvoro/DatabaseParse/EBook/IOSEbook.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

using namespace ios_result;

namespace {

constexpr int kCancelled = 1;

// The media kind an album id names ("ID_EPUB": EPUB books, any other id of two pieces: PDF books); false for an
// id that does not split into two pieces at "_".
bool InterAlbumKind(const std::string& albumId, IphoneMediaKind& kind) {
  std::vector<std::string> pieces;
  if (zu::text::string_utility_t<char>::split_string(albumId, "_", pieces, false) != 2)
    return false;
  kind = pieces[1] == "EPUB" ? IphoneMediaKind_EPUB : IphoneMediaKind_PDF;
  return true;
}

boost::shared_ptr<Tavro_PhotoAlbum> InterAlbum(const char* id, const char* name) {
  boost::shared_ptr<Tavro_PhotoAlbum> album(new Tavro_PhotoAlbum);
  album->ID = id;
  album->ShowName = name;
  return album;
}

// The host's record of a book; ModifyTime and Exist are the caller's.
boost::shared_ptr<Tavro_EBook> InterBook(const IOSTrackInfo& track) {
  boost::shared_ptr<Tavro_EBook> book(new Tavro_EBook);
  book->ID = std::to_string(track.SyncID);
  book->Path = track.Location;
  book->ShowName = track.Title + "." + zu::filesystem::path_utility::get_file_ext(track.Location.c_str());
  book->Size = static_cast<unsigned long long>(static_cast<long long>(track.Size));
  return book;
}

// The sizes of the local files, missing ones counted as 0.
long long InterTotalSize(const CommonPathParamList& items) {
  long long total = 0;
  for (const auto& item : items) {
    const long long size = zu::filesystem::file_utility::get_filesize(item->Path.c_str());
    if (size > 0)
      total += size;
  }
  return total;
}

}  // namespace

boost::shared_ptr<CIOSEbook> CIOSDevice::InterEbookModule() {
  boost::shared_ptr<CIOSEbook> catalogue = m_ebookSlot.Get();
  if (!catalogue) {
    catalogue.reset(new CIOSEbook(this));
    catalogue->Parse();  // an unreadable list gives no books
    m_ebookSlot.Set(catalogue);
  }
  return catalogue;
}

int CIOSDevice::GetEBookAlbum(std::string& json) {
  Tavro_PhotoAlbumList albums = {InterAlbum("ID_PDF", "$PDF$"), InterAlbum("ID_EPUB", "$EPUB$")};
  {
    boost::mutex::scoped_lock lock(m_mutexEBook);
    m_ebookSlot.Set(boost::shared_ptr<CIOSEbook>());  // an album listing always reads again
    boost::shared_ptr<CIOSEbook> catalogue = InterEbookModule();
    for (const auto& entry : catalogue->m_mapEBookBySyncID)
      ++(entry.second->MediaKind == IphoneMediaKind_PDF ? albums.front() : albums.back())->Count;
  }
  CJsonConvert::JsonConvert(albums, json);
  return 0;
}

int CIOSDevice::GetEBook(std::string& albumId, TavroListCallback list, std::string& user) {
  IphoneMediaKind kind = IphoneMediaKind_PDF;
  if (!InterAlbumKind(albumId, kind))
    return kBadJson;
  std::string json = "[]";
  {
    boost::mutex::scoped_lock lock(m_mutexEBook);
    boost::shared_ptr<CIOSEbook> catalogue = InterEbookModule();
    CIOSFileSystem files(MediaAfc());
    const int offset = CTimeCovert::PhoneOffset(TimeZoneOffset());
    Tavro_EBookList books;
    for (const auto& entry : catalogue->m_mapEBookBySyncID) {
      const IOSTrackInfo& track = *entry.second;
      if (track.MediaKind != kind)
        continue;
      boost::shared_ptr<Tavro_EBook> book = InterBook(track);
      book->ModifyTime = CTimeCovert::iTunesTimeSpanToString_1970(track.ModifyTime, offset);
      book->Exist = files.FileExist(track.Location) ? 1 : 0;
      books.push_back(book);
    }
    if (!list)
      return 0;
    CJsonConvert::JsonConvert(books, json);
  }
  list->OnGetInfoList(json, user);  // outside the lock: the host may call the device again
  return 0;
}

int CIOSDevice::ImportEBook(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                            std::string& result) {
  IphoneMediaKind kind = IphoneMediaKind_PDF;
  CommonPathParamList items;
  if (!InterAlbumKind(albumId, kind) || !CJsonConvert::JsonConvert(files, items))
    return kBadJson;
  boost::mutex::scoped_lock lock(m_mutexEBook);
  boost::shared_ptr<CIOSEbook> catalogue = InterEbookModule();
  long long freeBytes = 0;
  long long totalBytes = 0;
  GetDiskSpace(&freeBytes, &totalBytes);
  if (InterTotalSize(items) >= freeBytes)
    return kNoSpace;

  // This call's books by id, in request order.
  std::vector<std::pair<long long, boost::shared_ptr<Tavro_EBook>>> added;
  for (const auto& item : items) {
    IOSTrackInfo* track = nullptr;
    if (catalogue->AddEBook(item->Path, &track) != 1) {
      // Nothing of a request that cannot be imported whole goes to the phone.
      for (const auto& book : added)
        catalogue->WithdrawEBook(book.first);
      return kGeneralFailure;
    }
    track->Param = item->ParamText;
    boost::shared_ptr<Tavro_EBook> book = InterBook(*track);
    book->ModifyTime = CTimeCovert::LocalTimeSpanToString();
    added.emplace_back(track->SyncID, book);
  }
  int code = 0;
  if (catalogue->Sync(progress, cancel) != 1)
    code = cancel && *cancel == 1 ? kCancelled : kGeneralFailure;

  // Only the books the sync placed on the phone are answered.
  CIOSFileSystem phone(MediaAfc());
  Tavro_EBookList placed;
  for (const auto& book : added) {
    auto found = catalogue->m_mapEBookBySyncID.find(book.first);
    if (found == catalogue->m_mapEBookBySyncID.end() || found->second->Operator != Tavro_OperationType_None)
      continue;
    if (albumId == "ID_EPUB") {
      unsigned long long size = 0;
      phone.GetDirSize(book.second->Path, CIOSEbook::kBookDepth, &size);
      book.second->Size = size;
    }
    placed.push_back(book.second);
  }
  std::string json = "[]";
  CJsonConvert::JsonConvert(placed, json);
  result = json;
  return code;
}

int CIOSDevice::DeleteEBook(std::string& items) {
  CommonPathParamList list;
  if (!CJsonConvert::JsonConvert(items, list))
    return kBadJson;
  boost::mutex::scoped_lock lock(m_mutexEBook);
  boost::shared_ptr<CIOSEbook> catalogue = InterEbookModule();
  for (const auto& item : list)
    catalogue->DeleteEBook(zu::text::format_utility_t<char>::str_to_sint64(item->ID));  // unknown ids are skipped
  return catalogue->Sync(boost::shared_ptr<IProgressCallback>(), nullptr) == 1 ? 0 : kGeneralFailure;
}
