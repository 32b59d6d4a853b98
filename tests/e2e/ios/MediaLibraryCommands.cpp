// Probe commands for the device's media-library model.
#include "MediaLibraryCommands.h"

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

// Shows the device's media-library model as JSON and triggers its parse, reset and artwork lookup.
// RunMediaLibraryCommand takes the media-library lock, gets the model from the device and acts on
// the next word; without a word, Dump writes the model's maps out. Item, Pids and Pairs turn
// tracks, id lists and keyed maps into JSON for it. The model belongs to the device, so what parse
// or reset does to it shows in a later dump.
Json::Value Item(const IOSTrackInfo& t) {
  Json::Value out;
  out["pid"] = Json::Int64(t.ItemPID);
  out["sync"] = Json::Int64(t.SyncID);
  out["type"] = static_cast<int>(t.MediaType);
  out["kind"] = static_cast<int>(t.MediaKind);
  out["disc"] = t.DiscNumber;
  out["discs"] = t.DiscCount;
  out["track"] = t.TrackNumber;
  out["tracks"] = t.TrackCount;
  out["title"] = t.Title;
  out["location"] = t.Location;
  out["added"] = t.AddTime;
  out["size"] = t.Size;
  out["modified"] = t.ModifyTime;
  out["year"] = t.Year;
  out["duration"] = t.Duration;
  out["bpm"] = t.BPM;
  out["comment"] = t.Comment;
  out["artist"] = t.Artist;
  out["albumPid"] = Json::Int64(t.AlbumPID);
  out["album"] = t.Album;
  out["albumArtist"] = t.AlbumArtist;
  out["composer"] = t.Composer;
  out["genre"] = t.Genre;
  out["exist"] = t.Exist;
  out["operator"] = static_cast<int>(t.Operator);
  return out;
}

// Also serves as the converter for the two maps whose values are id lists.
Json::Value Pids(const std::list<long long>& pids) {
  Json::Value out(Json::arrayValue);
  for (long long pid : pids)
    out.append(Json::Int64(pid));
  return out;
}

// [[key, value], ...] of a map, the value converted by `value`.
template <typename Map, typename Convert>
Json::Value Pairs(const Map& map, Convert value) {
  // Arrays of two keep the ids as numbers, which JSON object names can't be, and keep the map's
  // own order. With Pids, key 7 holding 1 and 2 gives [[7, [1, 2]]].
  Json::Value out(Json::arrayValue);
  for (const auto& entry : map) {
    Json::Value pair(Json::arrayValue);
    pair.append(Json::Int64(entry.first));
    pair.append(value(entry.second));
    out.append(pair);
  }
  return out;
}

Json::Value Dump(const CMediaLibrary& library) {
  Json::Value out;
  out["medialib"] = true;
  out["items"] = Json::Value(Json::arrayValue);
  // Only the tracks are listed here; their ids are inside each item as "pid", so the key isn't
  // repeated.
  for (const auto& entry : library.m_mapTrackByPID)
    out["items"].append(Item(*entry.second));
  // Converts plain ids for Pairs, with the explicit 64-bit type so that large ids stay whole.
  const auto id = [](long long value) { return Json::Int64(value); };
  // Whole items and not just ids, so that the tracks reached by sync id can be compared with those
  // in "items".
  out["bySync"] = Pairs(library.m_mapTrackBySyncID, [](const CMediaLibrary::TrackPtr& t) { return Item(*t); });
  out["syncToPid"] = Pairs(library.m_mapSyncIDToPID, id);
  out["pidToSync"] = Pairs(library.m_mapPIDToSyncID, id);
  out["types"] = Pairs(library.m_mapMediaTypeItems, Pids);
  out["lists"] = Pairs(library.m_mapPlaylistItems, Pids);
  out["playlists"] = Json::Value(Json::arrayValue);
  for (const auto& entry : library.m_mapPlaylist) {
    Json::Value playlist;
    playlist["pid"] = Json::Int64(entry.first);
    playlist["name"] = entry.second->ShowName;
    playlist["hidden"] = entry.second->Hidden;
    playlist["operator"] = static_cast<int>(entry.second->Operator);
    out["playlists"].append(playlist);
  }
  out["artwork"] = Pairs(library.m_mapArtworkPath, [](const std::string& path) { return Json::Value(path); });
  return out;
}

}  // namespace

bool RunMediaLibraryCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command != "medialib")
    return false;
  std::string word;
  in >> word;
  // Taken before the model is fetched and held to the end, so a dump sees one state with regard to
  // other holders of the lock. The mutex is recursive, so locking it again on this thread doesn't
  // block.
  boost::recursive_mutex::scoped_lock lock(device.MediaLibraryLock());
  boost::shared_ptr<CMediaLibrary> library = device.GetMediaLibrary();
  // No model is an answer and not an unknown command, so it reports false in "medialib" and the
  // function still returns true.
  if (!library) {
    out["medialib"] = false;
  } else if (word.empty()) {
    // Assigning replaces everything already in out; the other branches add a key to it.
    out = Dump(*library);
  } else if (word == "parse") {
    out["parse"] = library->Parse();
  } else if (word == "reset") {
    int pauseMs = 0;
    in >> pauseMs;
    // Must be set before Reset to have an effect on it. The member is static and isn't put back,
    // so the pause remains for later resets; "medialib reset" without a number sets it to 0.
    CMediaLibrary::s_nResetPauseMs = pauseMs;
    library->Reset();
    out["reset"] = true;
  } else if (word == "art") {
    long long syncId = 0;
    std::string local;
    in >> syncId >> local;
    out["art"] = library->GetShortCut(syncId, 0, local);
  } else {
    out["error"] = "unknown medialib command";
  }
  return true;
}
