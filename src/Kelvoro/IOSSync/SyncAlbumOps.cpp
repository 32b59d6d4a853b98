// Album, artist and playlist operations of the media Sync plist.
#include <vector>

#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "TextUtility.h"

namespace {

typedef std::map<std::string, CVariant> Dict;

// The "kind" of the album and artist records the plist adds.
constexpr int kRecordKind = 2;

// The insert (mark 1) or delete (mark 3) of an album or artist; nothing for other marks.
void AddRecordOperation(const char* what, Tavro_OperationType mark, const std::string& name, long long pid,
                        CVariant& operations) {
  CVariant operation;
  if (mark == Tavro_OperationType_Add) {
    operation.Add(what, CVariant(Dict{{"kind", CVariant(kRecordKind)}, {"name", CVariant(name)}}));
    operation.Add("operation", CVariant("insert_" + std::string(what)));
  } else if (mark == Tavro_OperationType_Delete) {
    operation.Add("operation", CVariant("delete_" + std::string(what)));
  } else {
    return;
  }
  operation.Add("pid", CVariant(pid));
  operations.Add(operation);
}

}  // namespace

void CIOSSync::GenAlbumInfo(CVariant& operations) {
  std::vector<IOSAlbumItem*> albums;
  m_piTunesCDB->GetAlbumList(albums);
  for (IOSAlbumItem* album : albums)
    AddRecordOperation("album", album->Operator, album->ShowName,
                       zu::text::format_utility_t<char>::str_to_sint64(album->ID), operations);
  std::vector<IOSArtistItem*> artists;
  m_piTunesCDB->GetArtistList(artists);
  for (IOSArtistItem* artist : artists)
    AddRecordOperation("artist", artist->Operator, artist->ShowName, artist->ArtistPID, operations);
}

void CIOSSync::GenPlaylist(CVariant& operations) {
  if (!m_pMediaLibrary)
    return;
  for (const auto& entry : m_pMediaLibrary->m_mapPlaylist) {
    const IOSPlaylistInfo& playlist = *entry.second;
    const long long pid = entry.first;
    CVariant operation;
    if (playlist.Operator == Tavro_OperationType_Delete) {
      operation.Add("operation", CVariant("delete_playlist"));
    } else if (playlist.Operator == Tavro_OperationType_Add || playlist.Operator == Tavro_OperationType_Modify) {
      const CVariant now = InterSyncTime();
      operation.Add(
          "container",
          CVariant(Dict{{"date_created", now}, {"date_modified", now}, {"name", CVariant(playlist.ShowName)}}));
      operation.Add("container_ui", CVariant(Dict{{"has_been_shuffled", CVariant(0)},
                                                  {"is_reversed", CVariant(0)},
                                                  {"play_order", CVariant(1)},
                                                  {"shuffle_items", CVariant(0)}}));
      std::vector<CVariant> members;
      const auto items = m_pMediaLibrary->m_mapPlaylistItems.find(pid);
      if (items != m_pMediaLibrary->m_mapPlaylistItems.end()) {
        for (long long itemPid : items->second) {
          // Items read without a store row carry sync id 0: they are no member the phone knows.
          const auto sync = m_pMediaLibrary->m_mapPIDToSyncID.find(itemPid);
          if (sync != m_pMediaLibrary->m_mapPIDToSyncID.end() && sync->second != 0)
            members.push_back(CVariant(sync->second));
        }
      }
      operation.Add("item_to_container", CVariant(members));
      operation.Add("operation",
                    CVariant(playlist.Operator == Tavro_OperationType_Add ? "insert_playlist" : "update_playlist"));
    } else {
      continue;
    }
    operation.Add("pid", CVariant(pid));
    operations.Add(operation);
  }
}
