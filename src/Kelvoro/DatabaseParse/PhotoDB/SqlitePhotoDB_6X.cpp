// The photo library's load: the local copy of the phone's database, the thumbnail format, the library UUID, the
// loading steps in order, and the queries on the loaded library.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "GUIDHelp.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "TestWait.h"
#include "WriteLog.h"

namespace {

const char kThumbnailConfiguration[] = "/PhotoData/Thumbnails/thumbnailConfiguration";
const char kThumbnailFormatKey[] = "PLThumbnailManagerThumbnailFormatKey";
const char kLibraryUuidFolder[] = "/Photos/Sync";
const char kLibraryUuidPlist[] = "/Photos/Sync/CurrentLibraryUUID.plist";
const char kLibraryUuidKey[] = "libraryUUID";
// The pause before the library is read again after a sync.
constexpr int kResetPauseMs = 1000;
// The thumbnail format of a phone that names none.
constexpr int kDefaultThumbnailFormat = 5003;
// Album kinds the camera album is taken from.
const int kCameraKinds[] = {1504, 1000, 0};

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

// The dictionary entry of the property list file, or null.
const CVariant* InterPlistEntry(const CVariant& plist, const char* key) {
  const auto* dict = plist.GetP<std::map<std::string, CVariant>>();
  if (plist.m_vType != VariantType_Dict || dict == nullptr)
    return nullptr;
  auto found = dict->find(key);
  return found == dict->end() ? nullptr : &found->second;
}

}  // namespace

CSqlitePhotoDB_6X::CSqlitePhotoDB_6X(CIOSDevice* device, int version)
    : Device(device), FileSystem(new CIOSFileSystem(device ? device->MediaAfc() : nullptr)), m_nVersion(version) {}

// Members are destroyed in reverse order of declaration, which would remove the copy's folder
// before Database closes; the explicit call keeps the order right.
CSqlitePhotoDB_6X::~CSqlitePhotoDB_6X() { InterCloseCopy(); }

// Frees the library's own hold on its records, so plain pointers handed out earlier may dangle
// from here on. LibraryUUID, HighestFileNumber and the repair records are left as they are.
void CSqlitePhotoDB_6X::InterClearLibrary() {
  SyncedItems.clear();
  Items.clear();
  Albums.clear();
  AddedItems.clear();
  MaxAlbumID = 1;
  MaxAssetID = 1;
  SyncDirNumber = 100;
  LastFileNumber = 1;
}

// The database closes first because its files lie in the folder that the reset removes. Calling it
// with nothing open is normal: Parse does so on its first run.
void CSqlitePhotoDB_6X::InterCloseCopy() {
  Database.Close();
  m_pCopyDir.reset();
}

int CSqlitePhotoDB_6X::InterCopyFromPhone(const std::string& phonePath, const std::string& localPath) {
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  param->m_strSrcPath = phonePath;
  param->m_strDstName = localPath;
  const int result = FileSystem->CopyFileToComputer(param);
  // Drops whatever part of the file arrived, so a truncated copy is not taken for a whole one.
  if (result != 0)
    unlink(localPath.c_str());
  return result;
}

bool CSqlitePhotoDB_6X::Parse() {
  InterLog("Parse begin");
  InterClearLibrary();
  Thumbnails.clear();
  // Cleared before the first step that can fail, so each early return leaves the library marked as
  // not loaded.
  m_bLoaded = false;
  CThumbnailManager::get_instance()->GePhotoThumbnail(Device, Thumbnails);
  InterLog("Parse thumbnailConfiguration");
  DeviceThumbnailFormat = InterReadThumbnailFormat();
  // Database is one object reused by every load, so the previous copy is closed before a new
  // folder takes its place.
  InterCloseCopy();
  m_pCopyDir.reset(new zu::filesystem::scoped_tmp_dir);
  InterLog("Parse GetDataBase");
  if (m_pCopyDir->path().empty() || !GetDataBase(m_pCopyDir->path())) {
    InterCloseCopy();
    return false;
  }
  InterLog("Parse LoadLibraryUUID");
  LoadLibraryUUID();
  InterLog("Parse LoadItems");
  // Each later step runs only if the one before it succeeded. DealPhotoLibrary sorts the loaded
  // Items into the loaded Albums, so it has to follow both readers.
  bool loaded = LoadItems();
  if (loaded) {
    InterLog("Parse LoadAlbums");
    loaded = LoadAlbums();
  }
  if (loaded) {
    InterLog("Parse DealPhotoLibrary");
    DealPhotoLibrary();
    InterLog("Parse LoadIDs");
    loaded = LoadIDs();
  }
  if (!loaded) {
    // A database that does not read as this schema, or not at all, never passes for an empty library.
    InterClearLibrary();
    InterCloseCopy();
    return false;
  }
  InterLog("Parse end");
  m_bLoaded = true;
  return true;
}

bool CSqlitePhotoDB_6X::Reset() {
  std::this_thread::sleep_for(std::chrono::milliseconds(TestWaitMs(kResetPauseMs)));
  return Parse();
}

void CSqlitePhotoDB_6X::GetPhotoAlbums(std::list<IOSPhotoAlbumItem*>& albums) {
  for (const auto& entry : Albums)
    albums.push_back(entry.second.get());
}

int CSqlitePhotoDB_6X::GetCameraPhotoAlbumID() {
  // Albums run from the lowest AlbumID up and the kinds are tried within each album, so the id
  // decides and not the order of kCameraKinds: album 3 of kind 0 wins over album 8 of kind 1504.
  for (const auto& entry : Albums) {
    for (int kind : kCameraKinds) {
      if (entry.second->Kind == kind)
        return entry.first;
    }
  }
  return -1;
}

// A missing file, a failed copy, and an entry that is absent or not an integer all end in the
// default format, so this step cannot fail the load.
int CSqlitePhotoDB_6X::InterReadThumbnailFormat() {
  if (!FileSystem->FileExist(kThumbnailConfiguration))
    return kDefaultThumbnailFormat;
  zu::filesystem::scoped_tmp_file copy;
  if (copy.path().empty() || InterCopyFromPhone(kThumbnailConfiguration, copy.path()) != 0)
    return kDefaultThumbnailFormat;
  CVariant plist;
  CCoreFoundation::ManagedPropertyListFromXMLData(copy.path(), &plist);
  const CVariant* format = InterPlistEntry(plist, kThumbnailFormatKey);
  if (format == nullptr || format->m_vType != VariantType_Int64)
    return kDefaultThumbnailFormat;
  // Keeps the low 32 bits of the stored integer: 4294972299, which is 2^32 + 5003, gives 5003.
  return static_cast<int32_t>(static_cast<uint32_t>(format->Get<long long>()));
}

bool CSqlitePhotoDB_6X::GetDataBase(const std::string& folder) {
  // No separator is added, so folder must already end in a slash.
  const std::string db = folder + "Photos.sqlite";
  if (InterCopyFromPhone(kPhoneDb, db) != 0)
    return false;
  // SQLite looks for these two beside the database under its name plus the suffix, so the local
  // names must match. The log can hold commits not yet in the main file. Both results are ignored
  // because a database without them can still be opened.
  InterCopyFromPhone(kPhoneShm, folder + "Photos.sqlite-shm");
  InterCopyFromPhone(kPhoneWal, folder + "Photos.sqlite-wal");
  return Database.OpenReadOnly(db.c_str()) == SQLITE_OK;
}

void CSqlitePhotoDB_6X::LoadLibraryUUID() {
  zu::filesystem::scoped_tmp_file copy;
  // When the list cannot be fetched, LibraryUUID keeps its earlier value and nothing is written to
  // the phone.
  if (copy.path().empty() || InterCopyFromPhone(kLibraryUuidPlist, copy.path()) != 0)
    return;
  CVariant plist;
  CCoreFoundation::ManagedPropertyListFromXMLData(copy.path(), &plist);
  // A list that reads as a dictionary is never replaced, even when its entry is missing or not a
  // string; LibraryUUID then stays unchanged.
  if (plist.m_vType == VariantType_Dict) {
    const CVariant* uuid = InterPlistEntry(plist, kLibraryUuidKey);
    if (uuid != nullptr && uuid->m_vType == VariantType_String)
      LibraryUUID = uuid->Get();
    return;
  }
  // An unreadable list names the library anew.
  const std::string uuid = CGUIDHelp::CreateGUID_D();
  CVariant root;
  root.Add(kLibraryUuidKey, CVariant(uuid));
  // Reuses the temporary file: the new list overwrites the fetched one and is then the source of
  // the upload.
  CCoreFoundation::CreateXML(root, copy.path(), true);
  FileSystem->CreateDirTree(kLibraryUuidFolder);
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  param->m_strSrcPath = copy.path();
  param->m_strDstName = kLibraryUuidPlist;
  FileSystem->CopyFileToDevice(param);
  InterLog("Parse LoadLibraryUUID rewrote the unreadable library UUID");
  LibraryUUID = uuid;
}
