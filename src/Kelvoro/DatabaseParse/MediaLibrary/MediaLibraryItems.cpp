// The media-library model: the item queries of the three schema generations and the user's playlists.
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ByteFields.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

#include <strings.h>

#include <cstring>

namespace {

// Item query by iOS version integer: from 8.4, from 7.0, and before.
constexpr int kNewestItemsFrom = 840;
constexpr int kStoreItemsFrom = 700;
// Playlist members are rows of container_item from iOS 10.1.1, blobs of little-endian pids before.
constexpr int kMemberRowsFrom = 1011;
constexpr int kPidBytes = 8;

#define MEDIA_ITEM_JOINS                                                \
  " left join item_extra B on B.item_pid=A.item_pid"                    \
  " left join item_artist C on C.item_artist_pid=A.item_artist_pid"     \
  " left join album D on D.album_pid=A.album_pid"                       \
  " left join album_artist E on E.album_artist_pid=A.album_artist_pid"  \
  " left join composer F on F.composer_pid=A.composer_pid"              \
  " left join genre G on G.genre_id=A.genre_id"                         \
  " left join base_location I on I.base_location_id=A.base_location_id" \
  " left join lyrics J on J.item_pid=A.item_pid"

// LoadItems reads the columns by position, so this list, the columns before it in each query and
// the order of the reads there must change together. A column slipped in here alone would shift
// the values after it into the wrong fields.
#define MEDIA_ITEM_TAIL                                                                                   \
  " B.file_size, B.date_modified, B.year, B.total_time_ms, B.bpm, B.comment, C.item_artist, D.album_pid," \
  " D.album, E.album_artist, F.composer, G.genre, I.path"

const char kItemsNewest[] =
    "select A.item_pid, item_store.sync_id, A.media_type, A.disc_number, A.track_number, B.title, B.disc_count,"
    " B.track_count, B.location," MEDIA_ITEM_TAIL
    ", J.lyrics from item A"
    " left join item_store on item_store.item_pid=A.item_pid" MEDIA_ITEM_JOINS " ORDER BY  B.title ASC";

const char kItemsStore[] =
    "select A.item_pid, item_store.sync_id, A.media_type, A.disc_number, A.track_number, B.title, B.disc_count,"
    " B.track_count, B.location, B.date_created," MEDIA_ITEM_TAIL
    ", J.lyrics from item A"
    " left join item_store on item_store.item_pid=A.item_pid" MEDIA_ITEM_JOINS " ORDER BY  B.title ASC";

const char kItemsOldest[] =
    "select A.item_pid, A.media_type, A.disc_number, A.track_number, B.title, B.disc_count, B.track_count,"
    " B.location, B.date_created," MEDIA_ITEM_TAIL
    " from item A"
    " left join location_kind H on H.location_kind_id=A.location_kind_id" MEDIA_ITEM_JOINS " ORDER BY  B.title ASC";

#undef MEDIA_ITEM_JOINS
#undef MEDIA_ITEM_TAIL

const char kPlaylists[] =
    "select container_pid,name,is_hidden from container where distinguished_kind=0 and is_hidden=0";
const char kMemberRows[] = "select item_pid from container_item where container_pid=?1";
const char kMemberBlobs[] = "select item_pid_data from container_items where container_pid=?1";

template <typename T>
T Column(CSqliteOperator& op) {
  T value = T();
  op >> value;
  return value;
}

}  // namespace

// Compares only the start of the location: "cloudassets/a.m4a" matches, "Music/CloudAssets/a.m4a"
// does not. The second name needs its own entry because it does not begin with the first.
bool CMediaLibrary::IsCloudAsset(const std::string& location) {
  static const char* const kCloudFolders[] = {"CloudAssets", "LoFiCloudAssets"};
  for (const char* folder : kCloudFolders) {
    if (strncasecmp(location.c_str(), folder, std::strlen(folder)) == 0)
      return true;
  }
  return false;
}

// Must run before LoadPlayList, which keeps only members found in the m_mapPIDToSyncID filled
// here.
bool CMediaLibrary::LoadItems() {
  const int version = InterVersion();
  const bool newest = version >= kNewestItemsFrom;
  const bool oldest = version < kStoreItemsFrom;
  CSqliteOperator op(m_db);
  // Version 699 takes the oldest query, 830 the store query and 840 the newest. The same two flags
  // steer the reads below, so they must agree with the query picked here.
  op.PrepareSQL(newest ? kItemsNewest : oldest ? kItemsOldest : kItemsStore);
  CIOSFileSystem files = InterFileSystem();
  while (op.Next()) {
    TrackPtr track(new IOSTrackInfo);
    IOSTrackInfo& t = *track;
    std::string location, folder;
    // The first column is the item pid in all three queries. For the oldest schema it goes into
    // SyncID and is copied to ItemPID further down, so both ids are equal there.
    op >> (oldest ? t.SyncID : t.ItemPID);
    if (!oldest)
      op >> t.SyncID;
    t.MediaType = static_cast<IphoneMediaType>(Column<int>(op));
    op >> t.DiscNumber >> t.TrackNumber >> t.Title >> t.DiscCount >> t.TrackCount >> location;
    // The newest query selects no date_created; reading one for it would take the file size as the
    // time and shift the rest.
    if (!newest)
      t.AddTime = static_cast<unsigned int>(Column<int>(op));
    t.Size = Column<int>(op);
    t.ModifyTime = static_cast<unsigned int>(Column<int>(op));
    op >> t.Year >> t.Duration >> t.BPM >> t.Comment >> t.Artist >> t.AlbumPID >> t.Album >> t.AlbumArtist >>
        t.Composer >> t.Genre >> folder;
    if (newest && t.ModifyTime != 0)
      t.AddTime = t.ModifyTime;  // the newest schema gives no creation date here
    if (oldest)
      t.ItemPID = t.SyncID;
    // An item with sync id 0 gets no entry here, as many items can share that value. The map below
    // still lists it, so playlists can hold it.
    if (t.SyncID != 0)
      m_mapSyncIDToPID[t.SyncID] = t.ItemPID;
    m_mapPIDToSyncID[t.ItemPID] = t.SyncID;
    std::string format;
    t.MediaKind = CApplication::MediaTypeToMediaKind(t.MediaType, format);
    m_mapMediaTypeItems[t.MediaType].push_back(t.ItemPID);
    // Both parts are needed: "Media/F00" and "a.mp3" give "Media/F00/a.mp3". If either is empty,
    // Location stays empty and the item counts as absent.
    if (!folder.empty() && !location.empty())
      t.Location = folder + "/" + location;
    // The phone is asked last, so an empty path or a cloud file costs no file query.
    t.Exist = !t.Location.empty() && !IsCloudAsset(t.Location) && files.FileExist(t.Location) ? 1 : 0;
    m_mapTrackByPID[t.ItemPID] = track;
    // Both track maps hold the same object, so a deletion mark set through the sync id shows under
    // the pid too. Under key 0 only the last such item read remains.
    m_mapTrackBySyncID[t.SyncID] = track;
  }
  return !zu::db::ReadFailed(op, "media items");
}

bool CMediaLibrary::LoadPlayList() {
  CSqliteOperator op(m_db);
  op.PrepareSQL(kPlaylists);
  while (op.Next()) {
    boost::shared_ptr<IOSPlaylistInfo> playlist(new IOSPlaylistInfo);
    op >> playlist->PlaylistPID >> playlist->ShowName >> playlist->Hidden;
    m_mapPlaylist[playlist->PlaylistPID] = playlist;
    // Gives a playlist without members an empty list, and drops members of an earlier load so that
    // the pushes below do not double them.
    m_mapPlaylistItems[playlist->PlaylistPID].clear();
  }
  if (zu::db::ReadFailed(op, "playlists"))
    return false;
  const bool rows = InterVersion() >= kMemberRowsFrom;
  CSqliteOperator members(m_db);
  members.PrepareSQL(rows ? kMemberRows : kMemberBlobs);
  for (const auto& entry : m_mapPlaylist) {
    std::list<long long>& list = m_mapPlaylistItems[entry.first];
    const auto add = [&](long long pid) {
      if (m_mapPIDToSyncID.count(pid) != 0)
        list.push_back(pid);
    };
    // One prepared statement serves all playlists; SQLite refuses a new binding on a statement
    // that was stepped and not reset.
    members.Reset();
    members << entry.first;
    while (members.Next()) {
      if (rows) {
        add(Column<long long>(members));
        continue;
      }
      CSqliteOperator::tagBlob blob;
      members >> blob;
      // Stops at the last whole pid: a blob of 20 bytes gives the pids at 0 and 8, and its last 4
      // bytes are ignored.
      for (int at = 0; at + kPidBytes <= blob.size; at += kPidBytes)
        add(zu::itdb::GetField<long long>(blob.data.get(), at));
    }
    if (zu::db::ReadFailed(members, "playlist members"))
      return false;
  }
  return true;
}
