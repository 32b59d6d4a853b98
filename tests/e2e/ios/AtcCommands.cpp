// Probe commands for the device's media sync session: prepare and hand-shake, show, reset and release.
#include "AtcCommands.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "ProgressRecorder.h"

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoRecords.h"
#include "Kelvoro/DatabaseParse/Ringtone/IOSRingtone.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "TextUtility.h"

namespace {

// The database handed to the session by the last "atc connect media" (the one "atc queue" and "atc rename" changed,
// else a new one); kept while the session may point to it.
std::unique_ptr<CITunesCDB> g_database;

// The changed database, read from the phone on first need.
CITunesCDB& ChangedDatabase(CIOSDevice& device) {
  if (!g_database) {
    g_database.reset(new CITunesCDB(&device));
    g_database->ParseDB();
  }
  return *g_database;
}

// "atc queue FILE TYPE": the file imported into the database and the media library model as a music import does.
void Queue(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string path;
  int type = 0;
  in >> path >> type;
  boost::lock_guard<boost::recursive_mutex> guard(device.MediaLibraryLock());
  IOSTrackInfo* track = nullptr;
  ChangedDatabase(device).InsertTrack(path, static_cast<IphoneMediaType>(type), -1, &track);
  boost::shared_ptr<CMediaLibrary> library = device.GetMediaLibrary();
  out["queued"] = track != nullptr && library && library->InsertTrack(track, -1);
  if (track)
    out["SyncID"] = static_cast<Json::Int64>(track->SyncID);
}

void Rename(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  long long pid = 0;
  std::string name;
  in >> pid >> name;
  boost::lock_guard<boost::recursive_mutex> guard(device.MediaLibraryLock());
  ChangedDatabase(device).UpdatePlaylistName(pid, name);
  boost::shared_ptr<CMediaLibrary> library = device.GetMediaLibrary();
  out["renamed"] = library != nullptr;
  if (library)
    library->UpdatePlaylistName(pid, name);
}

void Plists(CIOSDevice& device, Json::Value& out) {
  CIOSSync& sync = device.MediaSync();
  std::lock_guard<std::mutex> guard(sync.SessionLock());
  if (!sync.m_piTunesCDB) {
    out["error"] = "no iTunes database: atc connect media first";
    return;
  }
  out["result"] = sync.GenCigPlist();
  out["uploads"] = Json::Value(Json::objectValue);
  for (const auto& upload : sync.m_mapUpload)
    out["uploads"][upload.first] = upload.second;
}

void Connect(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  bool media = false, photo = false;
  for (std::string word; in >> word;) {
    media = media || word == "media";
    photo = photo || word == "photo";
  }
  boost::unique_lock<boost::recursive_mutex> mediaGuard(device.MediaLibraryLock(), boost::defer_lock);
  boost::unique_lock<boost::mutex> photoGuard(device.PhotoLibraryLock(), boost::defer_lock);
  if (media)
    mediaGuard.lock();
  if (photo)
    photoGuard.lock();
  CIOSSync& sync = device.MediaSync();
  std::lock_guard<std::mutex> sessionGuard(sync.SessionLock());
  sync.Reset();
  if (media) {
    if (!g_database)
      g_database.reset(new CITunesCDB(&device));
    sync.SetiTunesCDB(g_database.get(), device.GetMediaLibrary().get());
  }
  if (photo) {
    ISqlitePhotoDB* library = device.GetPhotoLibrary();
    out["photolibrary"] = library != nullptr;
    sync.SetPhotoManager(library);
  }
  out["connect"] = sync.ATHostConnection();
}

std::string FileHex(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return zu::text::format_utility_t<char>::bytes_to_hex_string(bytes);
}

void State(CIOSDevice& device, Json::Value& out) {
  CIOSSync& sync = device.MediaSync();
  const ATHostMessage& state = sync.m_ATHostMessage;
  out["ReadyForSync"] = state.m_bReadyForSync.load();
  out["AssetMetrics"] = state.m_bAssetMetrics.load();
  out["ManifestReceived"] = state.m_bManifestReceived.load();
  out["SyncFinished"] = state.m_bSyncFinished.load();
  out["SyncFailed"] = state.m_bSyncFailed.load();
  out["SyncAllowed"] = sync.m_bSyncAllowed.load();
  out["ThreadEnded"] = sync.m_bThreadEnded.load();
  out["ThreadMayStart"] = sync.m_bThreadMayStart.load();
  const std::string grappa = sync.GrappaFile();
  boost::lock_guard<boost::mutex> guard(device.SyncLock());
  out["Anchors"]["Book"] = state.m_strBookAnchor;
  out["Anchors"]["Media"] = state.m_strMediaAnchor;
  out["Anchors"]["Photo"] = state.m_strPhotoAnchor;
  out["Anchors"]["Ringtone"] = state.m_strRingtoneAnchor;
  out["Anchors"]["VoiceMemo"] = state.m_strVoiceMemoAnchor;
  out["Assets"] = Json::Value(Json::objectValue);
  for (const auto& asset : state.m_mapAsset)
    out["Assets"][asset.first] = asset.second;
  out["Grappa"] = Json::Value(Json::objectValue);
  struct stat info;
  if (!grappa.empty() && stat(grappa.c_str(), &info) == 0) {
    out["Grappa"]["path"] = grappa;
    out["Grappa"]["mode"] = static_cast<int>(info.st_mode & 07777);
    out["Grappa"]["bytes"] = FileHex(grappa);
  }
}

// The synced-library album (the last of kind 1552), or -1.
int LibraryAlbum(ISqlitePhotoDB& library) {
  int album = -1;
  for (const auto& entry : library.Albums)
    if (entry.second->Kind == kLibraryAlbumKind)
      album = entry.first;
  return album;
}

// "mediasync photo [album ID] FILE... [cancel N]": the files added to the album (the synced-library album by
// default) as the photo import does, each carrying its path as its text; the session prepared with the photo
// library. False (out's "error" set) when the library or a photo is refused.
bool PreparePhotos(CIOSDevice& device, CIOSSync& sync, std::istringstream& in, int& cancelAt, Json::Value& out) {
  ISqlitePhotoDB* library = device.GetPhotoLibrary();
  if (!library) {
    out["error"] = "no photo library";
    return false;
  }
  int album = LibraryAlbum(*library);
  out["UUIDs"] = Json::Value(Json::arrayValue);
  for (std::string word; in >> word;) {
    if (word == "cancel") {
      in >> cancelAt;
    } else if (word == "album") {
      in >> album;
    } else {
      IOSPhotoItem* photo = nullptr;
      library->AddPhoto(word, album, photo);
      std::string uuid;
      if (!photo || !PhotoUuidText(photo->UUID, uuid)) {
        out["error"] = "not added: " + word;
        return false;
      }
      photo->Param = word;
      out["UUIDs"].append(uuid);
    }
  }
  sync.Reset();
  sync.SetPhotoManager(library);
  return true;
}

// "mediasync ringtone FILE": the file added to a ringtone catalogue read from the phone (its path as its text); the
// session prepared with the catalogue's database and no media library model. False (out's "error" set) when the
// file is refused.
bool PrepareRingtone(CIOSSync& sync, CIOSRingtone& ringtones, std::istringstream& in, Json::Value& out) {
  std::string path;
  in >> path;
  out["parsed"] = ringtones.Parse();
  IOSTrackInfo* track = nullptr;
  if (!ringtones.m_iTunesCDB || !ringtones.AddRingtone(path, &track) || !track) {
    out["error"] = "not added: " + path;
    return false;
  }
  track->Param = path;              // for the catalogue's own copy
  std::list<IOSTrackInfo*> tracks;  // the sync reads the database's own record
  ringtones.m_iTunesCDB->GetTrackFromTracklist(tracks);
  for (IOSTrackInfo* entry : tracks)
    if (entry->SyncID == track->SyncID)
      entry->Param = path;
  out["SyncIDs"].append(static_cast<Json::Int64>(track->SyncID));
  sync.Reset();
  sync.SetiTunesCDB(ringtones.m_iTunesCDB.get(), nullptr);
  return true;
}

// "mediasync music FILE... [cancel N]", "mediasync delete SYNCID", "mediasync ringtone FILE", "mediasync photo
// ...", "mediasync none": the session prepared as the device's music import, music delete, ringtone import, photo
// import or a sync without models, then Sync with a progress recorder (with "cancel N" its flag is set at the N-th
// report, 0: before the sync); a ringtone sync that answers 0 is followed by the catalogue's own ("ringtoneSync").
void MediaSync(CIOSDevice& device, std::istringstream& in, Json::Value& out) {
  std::string what;
  in >> what;
  int cancel = 0;
  int cancelAt = -1;
  boost::unique_lock<boost::recursive_mutex> mediaGuard(device.MediaLibraryLock(), boost::defer_lock);
  boost::unique_lock<boost::mutex> photoGuard(device.PhotoLibraryLock(), boost::defer_lock);
  if (what == "photo")
    photoGuard.lock();
  else
    mediaGuard.lock();
  CIOSSync& sync = device.MediaSync();
  std::lock_guard<std::mutex> sessionGuard(sync.SessionLock());
  std::unique_ptr<CIOSRingtone> ringtones;
  if (what == "ringtone") {
    ringtones.reset(new CIOSRingtone(&device));
    if (!PrepareRingtone(sync, *ringtones, in, out))
      return;
  } else if (what == "photo") {
    if (!PreparePhotos(device, sync, in, cancelAt, out))
      return;
  } else if (what == "music" || what == "delete") {
    CITunesCDB& database = ChangedDatabase(device);
    boost::shared_ptr<CMediaLibrary> library = device.GetMediaLibrary();
    for (std::string word; in >> word;) {
      if (word == "cancel") {
        in >> cancelAt;
      } else if (what == "delete") {
        const long long syncID = std::stoll(word);
        out["deleted"] = database.DeleteTrackBySyncID(syncID) && library && library->DeleteTrackBySyncID(syncID);
      } else {
        IOSTrackInfo* track = nullptr;
        database.InsertTrack(word, IphoneMediaType_Music, -1, &track);
        if (!track || !library || !library->InsertTrack(track, -1)) {
          out["error"] = "not imported: " + word;
          return;
        }
        track->Param = word;
        out["SyncIDs"].append(static_cast<Json::Int64>(track->SyncID));
      }
    }
    sync.Reset();
    sync.SetiTunesCDB(&database, library.get());
  } else if (what == "none") {
    sync.Reset();
  } else if (what == "mthmb") {
    auto photo = boost::make_shared<IOSPhotoItem>();
    in >> photo->LocalPath >> photo->Path;
    std::vector<unsigned char> uuid(16);
    for (size_t i = 0; i < uuid.size(); ++i)
      uuid[i] = static_cast<unsigned char>(0xA0 + i);
    photo->UUID.SetBuffer(uuid.data(), static_cast<int>(uuid.size()));
    out["written"] = sync.CreateImageMthmb(photo);
    return;
  } else {
    out["error"] = "unknown mediasync command " + what;
    return;
  }
  if (cancelAt == 0)
    cancel = 1;
  auto recorder = boost::make_shared<CRecordProgress>(&cancel, cancelAt);
  out["result"] = sync.Sync(recorder, &cancel);
  if (ringtones && out["result"].asInt() == 0)
    out["ringtoneSync"] = ringtones->Sync(recorder, &cancel);
  out["progress"] = recorder->m_reports;
  std::list<std::string> failed;
  sync.GetHostMessage(failed);
  out["failed"] = Json::Value(Json::arrayValue);
  for (const std::string& asset : failed)
    out["failed"].append(asset);
  g_database.reset();  // the sync end read the phone again; the next command reads the new database
}

}  // namespace

bool RunAtcCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command == "mediasync") {
    MediaSync(device, in, out);
    return true;
  }
  if (command != "atc")
    return false;
  std::string what;
  in >> what;
  if (what == "connect") {
    Connect(device, in, out);
  } else if (what == "state") {
    State(device, out);
  } else if (what == "reset") {
    std::lock_guard<std::mutex> guard(device.MediaSync().SessionLock());
    device.MediaSync().Reset();
    out["reset"] = true;
  } else if (what == "release") {
    device.MediaSync().ATHostConnectionRelease();
    out["release"] = true;
  } else if (what == "queue") {
    Queue(device, in, out);
  } else if (what == "rename") {
    Rename(device, in, out);
  } else if (what == "plists") {
    Plists(device, out);
  } else if (what == "wait") {
    in >> CIOSSync::s_nATHostWaitMs >> CIOSSync::s_nATHostPollMs;
    // The sync's own waits shortened alike: the manifest's, the asset tries and the pause before a file.
    int manifest, shortManifest, assetTry, pause;
    if (in >> manifest >> shortManifest >> assetTry >> pause) {
      CIOSSync::s_nManifestWaitMs = manifest;
      CIOSSync::s_nManifestShortWaitMs = shortManifest;
      CIOSSync::s_nAssetTryMs = assetTry;
      CIOSSync::s_nAssetPauseMs = pause;
    }
    int photoTry, photoPass;
    if (in >> photoTry >> photoPass) {
      CIOSSync::s_nPhotoTryMs = photoTry;
      CIOSSync::s_nPhotoPassMs = photoPass;
    }
    out["wait"] = CIOSSync::s_nATHostWaitMs;
  } else {
    out["error"] = "unknown atc command " + what;
  }
  return true;
}
