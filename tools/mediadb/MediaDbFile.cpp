// mediadb blank, import and the whole-file part of dump: root records with their data sets.
#include <sys/stat.h>

#include <cstring>

#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ItdbHex.h"
#include "MediaDb.h"
#include "MediaDbRecords.h"
#include "filesystem/file_utility.h"

namespace mediadb {

namespace {

// The blank database: a header long enough for the body to be deflated and for a signature, and the empty
// sets every phone database has, the playlist sets with a master playlist.
constexpr int kBlankHeadSize = 244;
constexpr int kBlankHeader12 = 1;
constexpr int kBlankHeader16 = 0x75;
constexpr long long kBlankPersistentId = 0x4F726C696E646531LL;
const char kBlankMaster[] = "Library";

bool InterReadDatabase(const std::string& path, CITunesCDB& database) {
  if (zu::filesystem::file_utility::get_filesize(path.c_str()) < 0)
    return false;
  CBinaryReader reader;
  reader.LoadFile(path);
  return database.Read(reader);
}

}  // namespace

// Looks only at the first four bytes, so true does not mean the rest can be read. A missing file
// or one under four bytes is false before anything is loaded.
bool IsDatabaseFile(const std::string& path) {
  CBinaryReader reader;
  unsigned char tag[4] = {};
  if (zu::filesystem::file_utility::get_filesize(path.c_str()) < 4)
    return false;
  reader.LoadFile(path);
  return reader.Read(tag, 4) == 4 && std::memcmp(tag, "mhbd", 4) == 0;
}

int DumpDatabase(const std::string& path) {
  CITunesCDB database(Device());
  if (!InterReadDatabase(path, database))
    return Fail("malformed database " + path);
  Json::Value line;
  line["record"] = "database";
  line["header"] = database.m_iHeadSize;
  // The size on disk stands beside the size computed from the elements, as the two can differ when
  // the body is stored deflated.
  line["stored"] = static_cast<Json::Int64>(zu::filesystem::file_utility::get_filesize(path.c_str()));
  line["total"] = database.GetSectionSize();
  line["sets"] = static_cast<int>(database.m_vecChildren.size());
  line["PersistentID"] = static_cast<Json::Int64>(database.m_llPersistentID);
  line["MainPlaylist"] = static_cast<Json::Int64>(database.GetMainPlaylist());
  Print(line);
  DumpBody(database.m_vecChildren);
  return 0;
}

// Feeds MakeBody a table holding nothing but an empty master playlist. Both playlist sets thus get
// the master, and the track, album and artist sets come out as empty lists.
int Blank(const Args& args) {
  if (args.size() != 1)
    return 2;
  Json::Value table;
  Json::Value master;
  master["Name"] = kBlankMaster;
  master["IsMaster"] = 1;
  master["Tracks"] = Json::Value(Json::arrayValue);
  table["playlists"].append(master);
  CITunesCDB database(Device());
  // Comes first because the header fields and the bytes in m_pUnusedHead are filled in on top of
  // what it sets up.
  database.MakeEmpty(kBlankHeadSize);
  database.m_iHeader12 = kBlankHeader12;
  database.m_iHeader16 = kBlankHeader16;
  database.m_ullHeader24 = static_cast<unsigned long long>(kBlankPersistentId);
  // Stores the id low byte first whatever the host's byte order: 0x31 goes to the first position
  // and 0x4F to the eighth.
  for (int i = 0; i < 8; ++i)
    database.m_pUnusedHead[CITunesCDB::kPersistentIdAt - CITunesCDB::kRequiredHeadSize + i] =
        static_cast<unsigned char>(static_cast<unsigned long long>(kBlankPersistentId) >> (8 * i));
  database.m_vecChildren = MakeBody(table);
  // The explicit mode makes the file readable to everyone, whatever umask the process runs under.
  if (!database.WriteFile(args[0]) || chmod(args[0].c_str(), 0644) != 0)
    return Fail("cannot write " + args[0]);
  return 0;
}

int Import(const Args& args) {
  long long type = 0, playlist = -1;
  // The count is tested before the words are used. Without a fifth word the playlist stays -1.
  if (args.size() < 4 || args.size() > 5 || !ParseNumber(args[2], type) ||
      (args.size() == 5 && !ParseNumber(args[4], playlist)))
    return 2;
  CITunesCDB database(Device());
  if (!InterReadDatabase(args[0], database))
    return Fail("malformed database " + args[0]);
  IOSTrackInfo* track = nullptr;
  // A track pointer that is still null afterwards is the sign of failure; otherwise it is used
  // while the database is still alive.
  database.InsertTrack(args[1], static_cast<IphoneMediaType>(type), playlist, &track);
  if (!track)
    return Fail("cannot import " + args[1]);
  Json::Value line = TrackToJson(*track);
  line["record"] = "imported";
  line["SourceFile"] = track->SourceFile;
  // The cover lives in the temporary area only as long as its track: the caller gets a copy beside the output.
  line["ArtworkFile"] = "";
  if (!track->ArtworkFile.empty()) {
    // The name is added to the whole output path: "out.db" gives "out.db.cover.jpg".
    const std::string kept = args[3] + ".cover.jpg";
    if (!zu::filesystem::file_utility::copy_file_replacing(track->ArtworkFile.c_str(), kept.c_str()))
      return Fail("cannot keep the cover " + track->ArtworkFile);
    line["ArtworkFile"] = kept;
  }
  line["Width"] = track->Width;
  line["Height"] = track->Height;
  // Printed before the database is written, so a failed write adds an error line after this one
  // and the exit code decides.
  Print(line);
  if (!database.WriteFile(args[3]))
    return Fail("cannot write " + args[3]);
  return 0;
}

}  // namespace mediadb
