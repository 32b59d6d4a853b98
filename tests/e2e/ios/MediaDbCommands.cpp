// Probe commands for the device's iTunes database: list it, import a file into it and send it back.
#include "MediaDbCommands.h"

#include <algorithm>
#include <list>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/BlankDatabase.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseFiles.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSFileSystem/PhoneFileReplace.h"
#include "filesystem/scoped_tmp.h"

namespace {

// Parses the phone's iTunes database afresh for each command, then lists it or adds one file to
// it. RunMediaDbCommand takes the media-library lock, parses, and passes the database to List or
// Import. An import goes step by step: insert the track, save the database to a temporary file,
// upload the media file, then replace the phone's database. Each step reports its result, and a
// failed insert, save or upload stops the ones after it.
Json::Value Track(const IOSTrackInfo& track) {
  Json::Value out;
  out["TrackID"] = track.TrackID;
  out["SyncID"] = static_cast<Json::Int64>(track.SyncID);
  out["Title"] = track.Title;
  out["Artist"] = track.Artist;
  out["Album"] = track.Album;
  out["Location"] = track.Location;
  out["MediaKind"] = static_cast<int>(track.MediaKind);
  out["Deleted"] = track.Operator == Tavro_OperationType_Delete;
  return out;
}

Json::Value List(CITunesCDB& database) {
  Json::Value out;
  std::list<IOSTrackInfo*> tracks;
  database.GetTrackFromTracklist(tracks);
  out["tracks"] = Json::Value(Json::arrayValue);
  for (IOSTrackInfo* track : tracks)
    out["tracks"].append(Track(*track));
  out["playlists"] = Json::Value(Json::arrayValue);
  for (const auto& set : database.m_vecChildren) {
    // Just the sets with child type 2 or 3 are read as playlists; the unchecked casts below rely
    // on this filter.
    if (set->GetChildType() != 2 && set->GetChildType() != 3)
      continue;
    // The playlists sit one level down, under the set's first child. at(0) throws if a set has no
    // child.
    for (const auto& element : set->m_vecChildren.at(0)->m_vecChildren) {
      auto& playlist = static_cast<CITunesPlaylist&>(*element);
      Json::Value line;
      line["Set"] = set->GetChildType();
      line["Name"] = playlist.Playlist()->ShowName;
      line["PlaylistPID"] = static_cast<Json::Int64>(playlist.Playlist()->PlaylistPID);
      line["IsMaster"] = playlist.Playlist()->IsMaster;
      // "Entries" is created by the first append, so a playlist without items has no such key.
      // "albums" and "artists" below behave alike.
      for (const auto& entry : playlist.m_vecPlaylistItems)
        line["Entries"].append(static_cast<CITunesPlaylistItem&>(*entry).Entry()->TrackID);
      out["playlists"].append(line);
    }
  }
  std::vector<IOSAlbumItem*> albums;
  std::vector<IOSArtistItem*> artists;
  database.GetAlbumList(albums);
  database.GetArtistList(artists);
  for (IOSAlbumItem* album : albums)
    out["albums"].append(album->ShowName + " / " + album->AlbumArtist);
  for (IOSArtistItem* artist : artists)
    out["artists"].append(artist->ShowName);
  return out;
}

void Import(CIOSDevice& device, CITunesCDB& database, std::istringstream& in, Json::Value& out) {
  std::string path;
  int type = 0;
  // -1 is also what remains when the command ends before the playlist number, so leaving it out
  // means the master only.
  long long playlist = -1;
  in >> path >> type >> playlist;
  // Stays null when nothing was inserted, which is how a refused file is noticed.
  IOSTrackInfo* track = nullptr;
  database.InsertTrack(path, static_cast<IphoneMediaType>(type), playlist, &track);
  out["imported"] = track != nullptr;
  if (!track)
    return;
  out["track"] = Track(*track);
  // The temporary file must outlive the upload at the end, so it is scoped to the whole function.
  zu::filesystem::scoped_tmp_file saved;
  out["saved"] = database.Save(saved.path());
  if (!out["saved"].asBool())
    return;
  CIOSFileSystem files(device.MediaAfc());
  // A copy, so the track itself keeps its colon form.
  std::string location = track->Location;
  // The database separates folders with colons and the file system with slashes:
  // ":iTunes_Control:Music:F00:A.mp3" becomes "/iTunes_Control/Music/F00/A.mp3".
  std::replace(location.begin(), location.end(), ':', '/');
  boost::shared_ptr<CopyFileParam> media = boost::make_shared<CopyFileParam>();
  media->m_strSrcPath = track->SourceFile;
  media->m_strDstName = location;
  // Cuts at the last slash, giving "/iTunes_Control/Music/F00" in that example, so that the folder
  // is there before the file is copied.
  files.CreateDirTree(location.substr(0, location.rfind('/')));
  out["media"] = files.CopyFileToDevice(media);
  // The database goes last, and only after the copy returned 0; otherwise the phone would list a
  // track whose file never arrived.
  if (out["media"].asInt() == 0)
    out["database"] = zu::ReplacePhoneFile(files, saved.path(), zu::itdb::kPhoneDatabasePath);
}

}  // namespace

bool RunMediaDbCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command != "mediadb")
    return false;
  std::string what;
  in >> what;
  // Held from the parse to the last upload, so no other holder of this lock can change the library
  // in between.
  boost::lock_guard<boost::recursive_mutex> guard(device.MediaLibraryLock());
  CITunesCDB database(&device);
  out["parsed"] = database.ParseDB();
  // A failed parse still returns true: the command was recognised, and "parsed" carries the
  // failure.
  if (!out["parsed"].asBool())
    return true;
  if (what == "list")
    out["list"] = List(database);
  else if (what == "import")
    Import(device, database, in, out);
  else
    out["error"] = "unknown mediadb command " + what;
  return true;
}
