// The media-library model: each item's artwork path by schema generation, the artwork cache names of iOS 6 and 7,
// and copying one track's artwork to the computer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "WriteLog.h"
#include "crypto/CryptUtil.h"

namespace {

// Artwork query by iOS version integer: artwork tokens from 8.4, item artwork from 8.0, cache ids from 6.0.
constexpr int kTokenArtworkFrom = 840;
constexpr int kItemArtworkFrom = 800;
constexpr int kCacheArtworkFrom = 600;
// The format number of the cache file tried when the row's own format has no file.
constexpr int kFallbackFormat = 268500717;
// Digest bytes that name the cache file, after the one that names its folder.
constexpr int kFileDigestBytes = 8;

const char kOriginals[] = "/iTunes_Control/iTunes/Artwork/Originals/";
const char kTokenArtwork[] =
    "select artwork_token.entity_pid ,artwork.relative_path from  artwork_token,artwork where "
    "artwork_token.artwork_token=artwork.artwork_token and artwork_token.artwork_type=1;";
const char kItemArtwork[] =
    "select item_artwork.item_pid ,artwork.relative_path from  artwork,item_artwork where "
    "item_artwork.best_artwork_token=artwork.artwork_token;";
const char kCacheArtwork[] =
    "select item_extra.item_pid, item_extra.artwork_cache_id ,artwork_info.format_id from item_extra,artwork_info "
    "where item_extra.artwork_cache_id=artwork_info.cache_id";

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

std::string InterCachePath(const std::string& folder, const std::string& file, int format) {
  return "/iTunes_Control/iTunes/Artwork/" + folder + "/" + file + "_" + std::to_string(format) + ".jpg";
}

}  // namespace

void CMediaLibrary::smethod_3(int cacheId, std::string& folder, std::string& file) {
  std::string digest;
  CCryptUtil::EncrypBySHA1(std::to_string(static_cast<uint32_t>(cacheId)), digest);
  const auto byte = [&digest](int i) {
    return static_cast<unsigned>(std::strtoul(digest.substr(static_cast<size_t>(2 * i), 2).c_str(), nullptr, 16));
  };
  char hex[3];
  std::snprintf(hex, sizeof(hex), "%02x", byte(0));
  folder = hex;
  file.clear();
  for (int i = 1; i <= kFileDigestBytes; ++i) {
    std::snprintf(hex, sizeof(hex), "%x", byte(i));  // no leading zero
    file += hex;
  }
}

bool CMediaLibrary::LoadShortCut() {
  const int version = InterVersion();
  if (version >= kItemArtworkFrom) {
    CSqliteOperator op(m_db);
    op.PrepareSQL(version >= kTokenArtworkFrom ? kTokenArtwork : kItemArtwork);
    while (op.Next()) {
      long long pid = 0;
      std::string relative;
      op >> pid >> relative;
      m_mapArtworkPath[pid] = kOriginals + relative;
    }
    return !zu::db::ReadFailed(op, "artwork");
  }
  return version < kCacheArtworkFrom || InterLoadArtworkCache();
}

bool CMediaLibrary::InterLoadArtworkCache() {
  CSqliteOperator op(m_db);
  op.PrepareSQL(kCacheArtwork);
  CIOSFileSystem files = InterFileSystem();
  while (op.Next()) {
    long long pid = 0;
    int cacheId = 0, format = 0;
    op >> pid >> cacheId >> format;
    if (m_mapArtworkPath.count(pid) != 0)
      continue;  // the first file found stays
    std::string folder, file;
    smethod_3(cacheId, folder, file);
    for (int candidate : {format, kFallbackFormat}) {
      const std::string path = InterCachePath(folder, file, candidate);
      if (files.FileExist(path)) {
        m_mapArtworkPath[pid] = path;
        break;
      }
    }
  }
  return !zu::db::ReadFailed(op, "artwork cache");
}

bool CMediaLibrary::GetShortCut(long long syncId, int /*unused*/, const std::string& localPath) {
  // Sync id 0 is what every item without a store row shares: it names no track.
  const auto pid = syncId == 0 ? m_mapSyncIDToPID.end() : m_mapSyncIDToPID.find(syncId);
  if (pid == m_mapSyncIDToPID.end()) {
    InterLog("GetShortCut not found syncid");
    return false;
  }
  const auto path = m_mapArtworkPath.find(pid->second);
  if (path == m_mapArtworkPath.end()) {
    InterLog("GetShortCut not found itemid");
    return false;
  }
  if (InterCopyFromPhone(path->second, localPath) != 0) {
    InterLog("GetShortCut copy file fail");
    return false;
  }
  return true;
}
