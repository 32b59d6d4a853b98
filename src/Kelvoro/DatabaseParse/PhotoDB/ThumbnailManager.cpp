// The thumbnail-format table and the listing of a phone's thumbnail cache files.
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"

#include "Kelvoro/DatabaseParse/PhotoDB/LeadingNumber.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/KelvoroModule.h"
#include "TextUtility.h"
#include "filesystem/path_utility.h"

namespace pu = zu::filesystem::path_utility;

namespace {

const char kCacheFolder[] = "/PhotoData/Thumbnails/";
// Written without the dot and compared ignoring case.
const char kCacheExtension[] = "ithmb";
// From this iOS version on, a cache file is named by its format id.
constexpr int kNumberedNamesFrom = 700;

// formatID, width, height, verticalPadding, horizontalPadding, thmbBlockSize, appleWidth, appleHeight.
const FormatInfo kBuiltInFormats[] = {
    {4131, 240, 240, 0, 0, 115200, 240, 240}, {4132, 64, 64, 0, 0, 8192, 64, 64},
    {4140, 336, 332, 0, 0, 223104, 336, 332}, {4240, 332, 332, 0, 0, 223104, 332, 332},
    {4031, 120, 120, 0, 0, 28800, 120, 120},  {4032, 32, 32, 0, 0, 2048, 32, 32},
    {4040, 168, 166, 0, 0, 55776, 168, 166},  {4010, 168, 166, 0, 0, 55776, 168, 166},
    {3141, 159, 159, 0, 0, 50560, 150, 150},  {3143, 111, 111, 0, 0, 28672, 110, 110},
    {3301, 16, 16, 0, 0, 512, 16, 16},        {3303, 24, 22, 0, 0, 1056, 22, 22},
    {3305, 32, 32, 0, 0, 2048, 32, 32},       {3307, 48, 43, 0, 0, 2048, 44, 43},
    {3308, 48, 47, 0, 0, 4512, 48, 47},       {3309, 64, 64, 0, 0, 8192, 64, 64},
    {3311, 80, 78, 0, 0, 12480, 78, 78},      {3313, 88, 82, 0, 0, 14432, 82, 82},
    {3314, 96, 96, 0, 0, 18432, 96, 96},      {3315, 128, 128, 0, 0, 32768, 128, 128},
    {3319, 160, 157, 0, 0, 50240, 156, 157},  {4001, 120, 120, 0, 0, 28800, 120, 120},
    {4002, 32, 32, 0, 0, 2048, 32, 32},       {3039, 160, 120, 0, 0, 40960, 160, 120},
    {3041, 79, 79, 0, 0, 12640, 75, 75},      {3101, 512, 512, 1, 1, 524288, 510, 510},
    {3102, 256, 256, 1, 1, 131072, 254, 254}, {3105, 640, 640, 0, 0, 819200, 640, 640},
    {3106, 112, 112, 0, 0, 28672, 110, 110},  {3107, 176, 176, 0, 0, 65536, 176, 176},
    {3111, 159, 159, 0, 0, 50560, 150, 150},  {3113, 111, 111, 0, 0, 28672, 110, 110},
    {3001, 256, 256, 1, 1, 131072, 254, 254}, {3002, 128, 128, 1, 1, 32768, 126, 126},
    {3003, 64, 64, 0, 0, 8192, 64, 64},       {3004, 55, 55, 0, 0, 8192, 55, 55},
    {3005, 320, 320, 0, 0, 204800, 320, 320}, {3006, 56, 56, 0, 0, 8192, 55, 55},
    {3007, 88, 88, 0, 0, 16384, 88, 88},      {3008, 640, 480, 0, 0, 614400, 640, 480},
    {3009, 160, 120, 0, 0, 40960, 160, 120},  {3011, 79, 79, 0, 0, 12640, 75, 75},
    {3018, 200, 300, 0, 0, 122880, 200, 300}, {3020, 128, 128, 0, 0, 32768, 128, 128},
    {3034, 55, 55, 0, 0, 8192, 55, 55},       {901, 132, 132, 0, 0, 35904, 132, 132},
};

// Cache-file names of phones before iOS 7 and the format ids they stand for.
const struct {
  const char* name;
  // The id can't be worked out from the name: "158x158" stands for 3141, whose built-in row is 159
  // wide with an appleWidth of 150.
  int formatID;
} kNamedFormats[] = {
    {"120x120", 4031}, {"158x158", 3141}, {"240x240", 4131}, {"64x64", 4132},
    {"166x166", 4010}, {"79x79", 3041},   {"32x32", 4032},
};

}  // namespace

// The instance is built on the first call, and its destructor at process exit waits for a running
// lookup.
CThumbnailManager* CThumbnailManager::get_instance() {
  static CThumbnailManager instance;
  return &instance;
}

CThumbnailManager::~CThumbnailManager() { UnInit(); }

// Stored rows are merged last, so they replace built-in rows of the same id. The inner block must
// release the mutex first, because ReloadDatabase locks it again and boost::mutex is not
// recursive.
void CThumbnailManager::Init() {
  {
    boost::mutex::scoped_lock guard(m_mutexTable);
    for (const FormatInfo& row : kBuiltInFormats)
      FormatTable[row.formatID] = boost::shared_ptr<FormatInfo>(new FormatInfo(row));
  }
  ReloadDatabase();
}

// The thread is moved out under the lock but joined outside it: its last step takes m_mutexLookup,
// so joining with the mutex held would deadlock. A second call finds nothing to join and returns.
void CThumbnailManager::UnInit() {
  boost::thread running;
  {
    boost::mutex::scoped_lock guard(m_mutexLookup);
    running.swap(m_threadLookup);
  }
  if (running.joinable())
    running.join();
}

// The database is read before the lock is taken. Merging swaps pointers rather than editing rows,
// so a cache entry listed earlier keeps the row it was given; ids missing from the database keep
// their present rows.
void CThumbnailManager::ReloadDatabase() {
  FormatInfoList stored;
  CSqliteManager::get_instance()->GetPhotoThumbnailFormat(stored);
  boost::mutex::scoped_lock guard(m_mutexTable);
  for (const auto& row : stored)
    FormatTable[row->formatID] = row;
}

CThumbnailManager::FormatMap CThumbnailManager::GetFormatTable() {
  boost::mutex::scoped_lock guard(m_mutexTable);
  return FormatTable;
}

// Below version 700 the name must match kNamedFormats exactly, so "120x120.ithmb" gives 4031. From
// 700 on the id comes from LeadingNumber and the result is true whether or not the table knows
// that id; the caller looks it up.
bool CThumbnailManager::InterFormatId(const std::string& path, int version, int& id) {
  const std::string ext = pu::get_file_ext(path.c_str());
  if (zu::text::string_utility_t<char>::compare_nocase(ext.c_str(), kCacheExtension) != 0)
    return false;
  const std::string name = pu::get_file_main_name(path.c_str());
  if (version >= kNumberedNamesFrom) {
    id = LeadingNumber(name);
    return true;
  }
  for (const auto& named : kNamedFormats) {
    if (name == named.name) {
      id = named.formatID;
      return true;
    }
  }
  return false;
}

// New entries are added behind those already in the list, and a null device leaves it unchanged.
void CThumbnailManager::GePhotoThumbnail(CIOSDevice* device,
                                         std::vector<boost::shared_ptr<CPhotoThumbnail>>& thumbnails) {
  if (device == nullptr)
    return;
  CIOSFileSystem files(device->MediaAfc());
  unsigned long long total = 0;
  Tavro_FileInfoList entries;
  files.EnumFileList(kCacheFolder, 1, 1, &total, entries);
  std::vector<int> missing;
  for (const auto& entry : entries) {
    int id = 0;
    if (!InterFormatId(entry->Path, device->OSVersion(), id))
      continue;
    boost::shared_ptr<FormatInfo> format;
    {
      // Copying the shared pointer keeps the row alive after the lock is released, even if a
      // reload replaces it in the table meanwhile.
      boost::mutex::scoped_lock guard(m_mutexTable);
      auto found = FormatTable.find(id);
      if (found != FormatTable.end())
        format = found->second;
    }
    if (!format) {
      // The file is left out of this listing; it can appear in a later one once a lookup has added
      // its format. Repeated ids are harmless, as m_setAsked filters them.
      missing.push_back(id);
      continue;
    }
    boost::shared_ptr<CPhotoThumbnail> cache(new CPhotoThumbnail(device));
    cache->CachePath = entry->Path;
    cache->CacheFormat = format;
    thumbnails.push_back(cache);
  }
  if (!missing.empty())
    InterStartLookup(missing, device);
}

void CThumbnailManager::InterStartLookup(const std::vector<int>& missing, CIOSDevice* device) {
  // This return and the busy one below come before any id is marked as asked, so those ids remain
  // open for a later listing.
  if (_AtlModuleIOS.GetSetting(kBaseUrlSetting).empty())
    return;
  boost::mutex::scoped_lock guard(m_mutexLookup);
  if (m_bLookupBusy)
    return;  // the ids are asked by a later listing
  std::vector<int> ask;
  for (int id : missing) {
    // The size test must come first: it stops ids beyond the limit from being marked. Of 70 new
    // ids, 64 are asked now and 6 stay unmarked for a later listing.
    if (ask.size() < kMaxLookupIds && m_setAsked.insert(id).second)
      ask.push_back(id);
  }
  if (ask.empty())
    return;
  // A finished thread stays joinable until joined. Joining under the mutex can't deadlock here,
  // since a cleared flag means the old thread has already released it.
  if (m_threadLookup.joinable())
    m_threadLookup.join();  // ended: it cleared the busy flag
  m_bLookupBusy = true;
  // The texts are read on the caller's thread and captured by value, so the lookup thread never
  // touches the device.
  const std::string version = device->GetProductVersion();
  const std::string type = device->GetProductType();
  m_threadLookup = boost::thread([this, ask, version, type] {
    Cloude(ask, version, type);
    // The mutex is taken only after the request has ended, so listings are not held up by the
    // network; clearing the flag lets the next lookup start.
    boost::mutex::scoped_lock done(m_mutexLookup);
    m_bLookupBusy = false;
  });
}
