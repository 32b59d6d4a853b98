// The media and ringtone Sync plists of a sync, the media plist's signature and their entries in the upload map.
#include <boost/filesystem/operations.hpp>
#include <boost/thread/locks.hpp>

#include <chrono>
#include <cstdio>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "Kelvoro/KelvoroModule.h"
#include "ProcessRun.h"
#include "TextUtility.h"
#include "TimeCovert.h"
#include "WriteLog.h"
#include "filesystem/bundle_utility.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

int CIOSSync::s_nSignerLimitMs = 30000;

namespace {

typedef std::map<std::string, CVariant> Dict;
typedef zu::text::format_utility_t<char> Format;

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

// The file-name part of a plist: the anchor as an unsigned number in 8 upper-case hex digits.
std::string AnchorName(const std::string& anchor) {
  char name[16];
  std::snprintf(name, sizeof(name), "%08X", Format::str_to_uint32(anchor.c_str()));
  return name;
}

// {"operations", "revision", "timestamp"} written as XML to the file.
bool WritePlist(const CVariant& operations, const std::string& anchor, const CVariant& time, const std::string& path) {
  CVariant plist;
  plist.Add("operations", operations);
  plist.Add("revision", CVariant(Format::str_to_sint32(anchor)));
  plist.Add("timestamp", time);
  return CCoreFoundation::CreateXML(plist, path, true);
}

// The three temporary files of one call, removed unless they are kept.
struct PlistFiles {
  std::string media, ringtone, signature;
  bool kept = false;
  ~PlistFiles() {
    if (kept)
      return;
    for (const std::string* path : {&media, &ringtone, &signature}) {
      if (!path->empty())
        zu::filesystem::remove_tmp_file(*path);
    }
  }
};

}  // namespace

CVariant CIOSSync::InterSyncTime() {
  return zu::VariantDate(CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(static_cast<int>(m_pDevice->TimeZoneOffset())));
}

void CIOSSync::GenDBInfo(CVariant& operation) {
  operation.Add("db_info",
                CVariant(Dict{{"audio_language", CVariant(m_piTunesCDB->m_sAudioLanguage)},
                              {"primary_container_pid", CVariant(m_pDevice->m_iTunesCDBInfo.m_llMainPlaylistPID)},
                              {"subtitle_language", CVariant(m_piTunesCDB->m_sSubtitleLanguage)}}));
  operation.Add("operation", CVariant("update_db_info"));
  operation.Add("pid", CVariant(m_piTunesCDB->m_llPersistentID));
}

int CIOSSync::GenCigPlist() {
  CVariant media, ringtones, database;
  GenDBInfo(database);
  GenItemInfo(media);
  GenAlbumInfo(media);
  GenPlaylist(media);
  GenRingtoneInfo(ringtones);
  media.Add(database);
  const CVariant time = InterSyncTime();
  std::string mediaAnchor, ringtoneAnchor;
  {
    boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
    mediaAnchor = m_ATHostMessage.m_strMediaAnchor;
    ringtoneAnchor = m_ATHostMessage.m_strRingtoneAnchor;
  }
  std::string signer;
  if (!InterFindSigner(signer))
    return kSyncPlistFailed;
  PlistFiles files;
  try {
    files.media = zu::filesystem::path_utility::get_tmp_file();
    files.ringtone = zu::filesystem::path_utility::get_tmp_file();
    files.signature = zu::filesystem::path_utility::get_tmp_file();
  } catch (const boost::filesystem::filesystem_error&) {
    InterLog("Sync plists: no private temporary file");
    return kSyncPlistFailed;
  }
  if (!WritePlist(media, mediaAnchor, time, files.media) ||
      !WritePlist(ringtones, ringtoneAnchor, time, files.ringtone)) {
    InterLog("Sync plists: a plist could not be written");
    return kSyncPlistFailed;
  }
  if (!InterSign(signer, files.media, files.signature))
    return kSyncPlistFailed;
  const std::string mediaPath = "/iTunes_Control/Sync/Media/Sync_" + AnchorName(mediaAnchor) + ".plist";
  m_mapUpload[files.media] = mediaPath;
  m_mapUpload[files.signature] = mediaPath + ".cig";
  m_mapUpload[files.ringtone] = "/iTunes_Control/Ringtones/Sync/Sync_" + AnchorName(ringtoneAnchor) + ".plist";
  files.kept = true;
  return 0;
}

bool CIOSSync::InterFindSigner(std::string& signer) {
  signer = _AtlModuleIOS.GetSetting(kSignerSetting);
  if (signer.empty())
    signer = zu::filesystem::bundle_utility::get_resource_path(kSignerName);
  std::string why;
  if (zu::filesystem::bundle_utility::IsTrustedBundleFile(signer, why))
    return true;
  InterLog("Sync plists: the signer is not run, it is " + why);
  return false;
}

bool CIOSSync::InterSign(const std::string& signer, const std::string& plist, const std::string& signature) {
  const zu::process::RunResult result =
      zu::process::Run({signer, GrappaFile(), plist, signature}, std::chrono::milliseconds(s_nSignerLimitMs));
  if (!result.Succeeded()) {
    InterLog(result.outcome == zu::process::RunOutcome::kTimedOut
                 ? std::string("Sync plists: the signer ran past its limit")
                 : "Sync plists: the signer failed (status " + std::to_string(result.status) + ")");
    return false;
  }
  boost::system::error_code error;
  const auto size = boost::filesystem::file_size(signature, error);
  if (error || size != kSignatureBytes) {
    InterLog("Sync plists: the signer left no signature");
    return false;
  }
  return true;
}
