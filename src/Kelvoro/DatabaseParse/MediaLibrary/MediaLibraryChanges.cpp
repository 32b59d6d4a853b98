// The media-library model: the host's playlist and track changes kept as marks for the media sync, and reading
// the model again after a sync.
#include <algorithm>
#include <chrono>
#include <thread>

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"

int CMediaLibrary::s_nResetPauseMs = 2000;

namespace {

// A change to a record as read marks it modified; added and deleted records keep their mark.
void InterMarkModified(Tavro_BaseItem& record) {
  if (record.Operator == Tavro_OperationType_None)
    record.Operator = Tavro_OperationType_Modify;
}

}  // namespace

bool CMediaLibrary::AddPlayList(IOSPlaylistInfo* playlist) {
  boost::shared_ptr<IOSPlaylistInfo> copy(new IOSPlaylistInfo);
  *copy = *playlist;
  m_mapPlaylist[copy->PlaylistPID] = copy;
  return true;
}

bool CMediaLibrary::DeletePlayList(long long playlistPid) {
  const auto found = m_mapPlaylist.find(playlistPid);
  if (found == m_mapPlaylist.end())
    return false;
  found->second->Operator = Tavro_OperationType_Delete;
  return true;
}

void CMediaLibrary::UpdatePlaylistName(long long playlistPid, const std::string& name) {
  const auto found = m_mapPlaylist.find(playlistPid);
  if (found == m_mapPlaylist.end())
    return;
  found->second->ShowName = name;
  InterMarkModified(*found->second);
}

bool CMediaLibrary::InsertTrack(IOSTrackInfo* track, long long playlistPid) {
  TrackPtr copy(new IOSTrackInfo);
  *copy = *track;
  m_mapTrackBySyncID[copy->SyncID] = copy;
  const auto playlist = m_mapPlaylist.find(playlistPid);
  if (playlist != m_mapPlaylist.end())
    InterMarkModified(*playlist->second);
  m_mapPlaylistItems[playlistPid].push_back(copy->ItemPID);
  m_mapMediaTypeItems[copy->MediaType].push_back(copy->ItemPID);
  m_mapSyncIDToPID[copy->SyncID] = copy->ItemPID;
  m_mapPIDToSyncID[copy->ItemPID] = copy->SyncID;
  return true;
}

bool CMediaLibrary::DeleteTrackBySyncID(long long syncId) {
  // Sync id 0 is shared by every item without a store row: it names no track.
  const auto found = syncId == 0 ? m_mapTrackBySyncID.end() : m_mapTrackBySyncID.find(syncId);
  if (found == m_mapTrackBySyncID.end())
    return false;
  found->second->Operator = Tavro_OperationType_Delete;
  return true;
}

bool CMediaLibrary::UnlinkFromPlaylists(long long itemPid) {
  bool unlinked = false;
  for (const auto& playlist : m_mapPlaylist) {
    const auto members = m_mapPlaylistItems.find(playlist.first);
    if (members == m_mapPlaylistItems.end())
      continue;
    const auto entry = std::find(members->second.begin(), members->second.end(), itemPid);
    if (entry == members->second.end())
      continue;
    members->second.erase(entry);
    InterMarkModified(*playlist.second);
    unlinked = true;
  }
  return unlinked;
}

void CMediaLibrary::Reset() {
  InterClear();
  std::this_thread::sleep_for(std::chrono::milliseconds(s_nResetPauseMs));
  Parse();
}

void CMediaLibrary::InterClear() {
  m_mapArtworkPath.clear();
  m_mapSyncIDToPID.clear();
  m_mapPIDToSyncID.clear();
  m_mapMediaTypeItems.clear();
  m_mapPlaylistItems.clear();
  m_mapPlaylist.clear();
  m_mapTrackBySyncID.clear();
  m_mapTrackByPID.clear();
}
