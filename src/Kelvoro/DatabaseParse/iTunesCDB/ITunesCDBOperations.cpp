// The operations on the database tree: playlists, tracks with their entries, albums and artists, each
// handed to the lists of the data sets of its kind.
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesAlbumArtist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesTrackList.h"

namespace {

// Finds and changes records by walking from the data sets to their lists and on to the elements.
// InterLists selects sets by type, and the visitor's result steers the walk: true ends it, false
// goes on to the next list, which is how an operation settles for the first match or reaches every
// copy. InsertTrack and AdoptTrack differ in where the track comes from, then share InterLinkTrack
// for playlist entries, album and artist. Record pointers handed out point into the tree's
// elements.
constexpr int kTrackSet = 1;
constexpr int kPlaylistSet = 2;
constexpr int kPodcastPlaylistSet = 3;
constexpr int kAlbumSet = 4;
constexpr int kArtistSet = 8;

// Calls visit(playlist) for every playlist of the lists; stops when it says so.
template <typename Visit>
bool InterPlaylists(CITunesPlaylistList& list, Visit visit) {
  for (const CBaseDatabaseElement::Ptr& element : list.m_vecChildren) {
    // The unchecked cast relies on a playlist list holding nothing but CITunesPlaylist elements.
    if (visit(static_cast<CITunesPlaylist&>(*element)))
      return true;
  }
  return false;
}

}  // namespace

// Sets are visited in file order, not in the order of the types: with {2, 3} and a file that
// stores set 3 first, set 3 is visited first. The result is true only when a visitor stopped the
// walk.
template <typename List, typename Visit>
bool CITunesCDB::InterLists(std::initializer_list<int> types, Visit visit) {
  for (const Ptr& set : m_vecChildren) {
    bool wanted = false;
    for (int type : types)
      wanted = wanted || set->GetChildType() == type;
    if (!wanted)
      continue;
    for (const Ptr& body : set->m_vecChildren) {
      // A body of another class is skipped, so a visitor gets only lists of the class it asked
      // for.
      if (List* list = dynamic_cast<List*>(body.get())) {
        if (visit(*list))
          return true;
      }
    }
  }
  return false;
}

// Takes the first playlist flagged as master and stops both nested walks there.
long long CITunesCDB::GetMainPlaylist() {
  long long master = -1;
  InterLists<CITunesPlaylistList>({kPlaylistSet, kPodcastPlaylistSet}, [&master](CITunesPlaylistList& list) {
    return InterPlaylists(list, [&master](CITunesPlaylist& playlist) {
      if (!playlist.Playlist()->IsMaster)
        return false;
      master = playlist.Playlist()->PlaylistPID;
      return true;
    });
  });
  return master;
}

bool CITunesCDB::AddPlayList(const std::string& name, IOSPlaylistInfo** playlist) {
  return InterLists<CITunesPlaylistList>({kPlaylistSet, kPodcastPlaylistSet}, [&](CITunesPlaylistList& list) {
    list.AddPlaylist(name, playlist);
    // Stops after the first list, so the playlist is not created once per set.
    return true;
  });
}

bool CITunesCDB::DeletePlayList(long long playlistPid) {
  // With no master the comparison value is -1, so an id of -1 is refused as well.
  if (playlistPid == GetMainPlaylist())
    return false;
  return InterLists<CITunesPlaylistList>({kPlaylistSet, kPodcastPlaylistSet}, [playlistPid](CITunesPlaylistList& list) {
    return list.DeletePlaylist(playlistPid);
  });
}

void CITunesCDB::UpdatePlaylistName(long long playlistPid, const std::string& name) {
  InterLists<CITunesPlaylistList>({kPlaylistSet, kPodcastPlaylistSet}, [&](CITunesPlaylistList& list) {
    return InterPlaylists(list, [&](CITunesPlaylist& playlist) {
      // The search ends only when the id matches and the rename succeeds; a refused rename lets it
      // go on to a later playlist with the same id.
      return playlist.Playlist()->PlaylistPID == playlistPid && playlist.UpdatePlaylistName(name);
    });
  });
}

void CITunesCDB::InsertTrack(const std::string& path, IphoneMediaType type, long long playlistPid,
                             IOSTrackInfo** track) {
  if (!track)
    return;
  *track = nullptr;
  InterLists<CITunesTrackList>({kTrackSet}, [&](CITunesTrackList& list) {
    IOSTrackInfo* made = nullptr;
    // A list that fails or yields no record leaves the result alone, so a file no list accepts
    // ends as null and is not linked.
    if (list.InsertTrackToTrackList(path, type, &made) && made)
      *track = made;
    return false;
  });
  if (*track)
    InterLinkTrack(**track, playlistPid);
}

CBaseDatabaseElement::Ptr CITunesCDB::FindTrack(long long syncId) {
  Ptr found;
  InterLists<CITunesTrackList>({kTrackSet}, [&](CITunesTrackList& list) {
    for (const Ptr& element : list.m_vecChildren) {
      // Only the sync id is compared; a deletion mark on the track is not looked at here.
      if (static_cast<CITunesTrackItem&>(*element).Track()->SyncID == syncId) {
        found = element;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool CITunesCDB::AdoptTrack(const Ptr& item, long long playlistPid) {
  auto* adopted = dynamic_cast<CITunesTrackItem*>(item.get());
  if (!adopted)
    return false;
  // This refers to the record inside the shared element, so a new id given below is also seen by
  // the other database while it holds the same element.
  IOSTrackInfo& track = *adopted->Track();
  const bool appended = InterLists<CITunesTrackList>({kTrackSet}, [&](CITunesTrackList& list) {
    for (const Ptr& element : list.m_vecChildren) {
      if (static_cast<CITunesTrackItem&>(*element).Track()->TrackID == track.TrackID) {
        // The counter stands above every id this database holds, so the new one is free.
        track.TrackID = ++zu::itdb::Counters(m_pDevice).m_iMaxTrackID;
        // One replacement is enough: with a highest id of 120, a clash on 57 gives 121, which no
        // remaining track can have.
        break;
      }
    }
    // Appended after the loop, because growing the vector during the iteration would invalidate
    // its iterators.
    list.m_vecChildren.push_back(item);
    return true;
  });
  // Linking must follow the id check, since the playlist entries store the final track id.
  if (appended)
    InterLinkTrack(track, playlistPid);
  return appended;
}

void CITunesCDB::InterLinkTrack(const IOSTrackInfo& added, long long playlistPid) {
  // The result is not used: album and artist are registered even when no playlist took the track.
  InsertTrackToPlayList(added.TrackID, playlistPid);
  // One name is enough for an album record, so a track with an artist but no album title still
  // gets one.
  if (!added.Album.empty() || !added.Artist.empty()) {
    IOSAlbumItem* album = nullptr;
    // Looking first keeps a second track of the same album from adding another record. Names match
    // byte for byte, so "Live" and "live" become two albums.
    GetAlbumItem(added.Album, added.Artist, &album);
    if (!album)
      InsertAlbumToList(added.Album, added.Artist, &album);
  }
  if (!added.Artist.empty()) {
    IOSArtistItem* artist = nullptr;
    GetArtistItem(added.Artist, &artist);
    if (!artist)
      InsertArtistToList(added.Artist, &artist);
  }
}

bool CITunesCDB::InsertTrackToPlayList(int trackId, long long playlistPid) {
  const long long master = GetMainPlaylist();
  const long long target = playlistPid == -1 ? master : playlistPid;
  bool taken = false;
  InterLists<CITunesPlaylistList>({kPlaylistSet, kPodcastPlaylistSet}, [&](CITunesPlaylistList& list) {
    return InterPlaylists(list, [&](CITunesPlaylist& playlist) {
      const long long pid = playlist.Playlist()->PlaylistPID;
      // With master 10 and playlist 25, both get an entry; with -1 the target is 10 too, and the
      // single condition still adds only one entry to that playlist.
      if (pid == target || pid == master) {
        playlist.InsertTrackToPlayList(trackId);
        taken = true;
      }
      // Going on matters because a playlist may appear in both playlist sets, and each copy needs
      // the entry.
      return false;
    });
  });
  return taken;
}

bool CITunesCDB::DeleteTrackBySyncID(long long syncId) {
  int trackId = -1;
  InterLists<CITunesTrackList>({kTrackSet}, [&](CITunesTrackList& list) {
    trackId = list.DeleteTrackBySyncID(syncId);
    // Stopping at the first hit also protects the id, which the next list would overwrite with its
    // own result.
    return trackId != -1;
  });
  if (trackId == -1)
    return false;
  // Every entry of the track goes, so no playlist names a track the file no longer holds.
  InterLists<CITunesPlaylistList>({kPlaylistSet, kPodcastPlaylistSet}, [trackId](CITunesPlaylistList& list) {
    return InterPlaylists(list, [trackId](CITunesPlaylist& playlist) {
      playlist.DeleteTrackEntries(trackId);
      // Every playlist is visited, as the track may have entries in many of them.
      return false;
    });
  });
  return true;
}

void CITunesCDB::GetTrackFromTracklist(std::list<IOSTrackInfo*>& tracks) {
  InterLists<CITunesTrackList>({kTrackSet}, [&tracks](CITunesTrackList& list) {
    // The pointers stay owned by the elements, so they must not be freed by the caller or used
    // after Read or MakeEmpty has dropped the tree.
    for (const Ptr& element : list.m_vecChildren)
      tracks.push_back(static_cast<CITunesTrackItem&>(*element).Track());
    return false;
  });
}

void CITunesCDB::GetAlbumList(std::vector<IOSAlbumItem*>& albums) {
  InterLists<CITunesAlbumList>({kAlbumSet}, [&albums](CITunesAlbumList& list) {
    for (const Ptr& element : list.m_vecChildren)
      albums.push_back(static_cast<CITunesAlbumItem&>(*element).Album());
    return false;
  });
}

void CITunesCDB::GetArtistList(std::vector<IOSArtistItem*>& artists) {
  InterLists<CITunesArtistList>({kArtistSet}, [&artists](CITunesArtistList& list) {
    for (const Ptr& element : list.m_vecChildren)
      artists.push_back(static_cast<CITunesArtistItem&>(*element).Artist());
    return false;
  });
}

void CITunesCDB::GetAlbumItem(const std::string& album, const std::string& artist, IOSAlbumItem** item) {
  *item = nullptr;
  // The list leaves the pointer untouched on a miss, so it was set to null first; InterLinkTrack
  // takes that null as the sign to insert.
  InterLists<CITunesAlbumList>({kAlbumSet},
                               [&](CITunesAlbumList& list) { return list.GetAlbumItem(album, artist, item); });
}

void CITunesCDB::GetArtistItem(const std::string& artist, IOSArtistItem** item) {
  *item = nullptr;
  InterLists<CITunesArtistList>({kArtistSet},
                                [&](CITunesArtistList& list) { return list.GetArtistItem(artist, item); });
}

// The pointer is not reset here, so a caller that wants to detect a missing album set must set it
// to null beforehand, as InterLinkTrack does.
void CITunesCDB::InsertAlbumToList(const std::string& album, const std::string& artist, IOSAlbumItem** item) {
  InterLists<CITunesAlbumList>({kAlbumSet}, [&](CITunesAlbumList& list) {
    list.InsertAlbumToList(album, artist, item);
    return true;
  });
}

void CITunesCDB::InsertArtistToList(const std::string& artist, IOSArtistItem** item) {
  *item = nullptr;
  InterLists<CITunesArtistList>({kArtistSet}, [&](CITunesArtistList& list) {
    list.InsertArtistToList(artist, item);
    // Ends the walk once a record was handed out.
    return *item != nullptr;
  });
}
