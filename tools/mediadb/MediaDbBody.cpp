// mediadb make, dump and resave: bodies of iTunes databases (a row of data sets) from a JSON table, as
// JSON lines, and written back.
#include <fstream>
#include <sstream>

#include "Kelvoro/DatabaseParse/iTunesCDB/ArtworkDefault.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesAlbumArtist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesPlaylist.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesTrackList.h"
#include "MediaDb.h"
#include "MediaDbRecords.h"
#include "TextUtility.h"
#include "filesystem/file_utility.h"

namespace mediadb {

namespace {

// Turns a JSON table into the data sets of a database body, and data sets into JSON lines. Make
// goes from table through MakeBody to WriteElements; Dump and Resave start at ReadBody and end in
// DumpBody or WriteElements. The builders share one CIdSequence per body and the track counter of
// Device(), so the order in which they run decides the ids that come out. Playlists are first
// reduced to specs, from which two equal sets are built.
typedef CBaseDatabaseElement::Ptr Ptr;

// Header sizes of the data sets and lists the table writer makes (tails of zero bytes).
constexpr int kSetHeadSize = 96;
constexpr int kListHeadSize = 92;
// Values the table leaves out, so the same table always gives the same bytes.
constexpr unsigned int kDefaultTime = 3600000000u;        // 1904 seconds: early 2018
constexpr unsigned int kDefaultCreateTime = 1500000000u;  // 1970 seconds: mid 2017

// A deterministic stand-in for random persistent ids (splitmix64 from a fixed seed).
class CIdSequence {
 public:
  // Each call moves the state on by a fixed step and mixes a copy of it, so an id depends only on
  // how many calls came before. One more or one less call shifts the ids that follow. The result
  // may be negative.
  long long Next() {
    unsigned long long z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<long long>(z ^ (z >> 31));
  }

 private:
  unsigned long long m_state = 0x0123456789ABCDEFull;
};

// A given id draws nothing from the sequence, so adding one to a row moves the generated ids of
// later rows one step forward.
long long InterId(const Json::Value& object, const char* key, CIdSequence& ids) {
  return object.isMember(key) ? object[key].asInt64() : ids.Next();
}

// Wraps one list in a data set of the given type and sets the header sizes of both, replacing what
// the list had. The set shares ownership of the list.
Ptr InterSet(int type, const Ptr& body) {
  boost::shared_ptr<CITunesMHSD> set(new CITunesMHSD(Device()));
  set->m_iType = type;
  set->m_iHeadSize = kSetHeadSize;
  body->m_iHeadSize = kListHeadSize;
  set->m_vecChildren.push_back(body);
  return set;
}

// The text objects a made track gets, in this order; type 6 is the format text, which no record field holds.
const Tavro_MhodType kTrackTextTypes[] = {
    Tavro_MhodType_Title,       Tavro_MhodType_Location,   Tavro_MhodType_Album,   Tavro_MhodType_Artist,
    Tavro_MhodType_Genre,       Tavro_MhodType_FileType,   Tavro_MhodType_Comment, Tavro_MhodType_Composer,
    Tavro_MhodType_Description, Tavro_MhodType_AlbumArtist};

// The file type text goes under "Format" because "FileType" is already the key of a record field.
// Each type in kTrackTextTypes needs a case here, since InterMakeTracks uses the result as a key
// without a null check.
const char* InterTextKey(int type) {
  switch (type) {
    case Tavro_MhodType_Title:
      return "Title";
    case Tavro_MhodType_Location:
      return "Location";
    case Tavro_MhodType_Album:
      return "Album";
    case Tavro_MhodType_Artist:
      return "Artist";
    case Tavro_MhodType_Genre:
      return "Genre";
    case Tavro_MhodType_FileType:
      return "Format";
    case Tavro_MhodType_Comment:
      return "Comment";
    case Tavro_MhodType_Composer:
      return "Composer";
    case Tavro_MhodType_Description:
      return "Description";
    case Tavro_MhodType_AlbumArtist:
      return "AlbumArtist";
    default:
      return nullptr;
  }
}

Ptr InterMakeTracks(const Json::Value& tracks, CIdSequence& ids) {
  boost::shared_ptr<CITunesTrackList> list(new CITunesTrackList(Device()));
  // A reference into the shared device's counters, so ids continue from earlier tracks of the same
  // process instead of starting over.
  int& highest = zu::itdb::Counters(Device()).m_iMaxTrackID;
  for (const Json::Value& row : tracks) {
    boost::shared_ptr<CITunesTrackItem> item(new CITunesTrackItem(Device()));
    IOSTrackInfo& track = *item->Track();
    // The default id is one above the highest so far; a row may replace it, and the counter then
    // follows upwards. From a counter of 1, a row with TrackID 10 first gets 2, then 10, and the
    // next row without one gets 11. A lower given id leaves the counter alone.
    track.TrackID = ++highest;
    // Both ids are drawn before the row is read, so a row that brings its own does not shift the
    // ids of later tracks, unlike with InterId.
    track.SyncID = ids.Next();
    track.ItemPID = ids.Next();
    track.ModifyTime = track.AddTime = kDefaultTime;
    track.MediaKind = IphoneMediaKind_Audio;
    // Must come after the defaults: it changes only the fields the row names.
    TrackFromJson(row, track);
    if (track.TrackID > highest)
      highest = track.TrackID;
    if (row.isMember("HeadSize"))
      item->m_iHeadSize = row["HeadSize"].asInt();
    for (Tavro_MhodType type : kTrackTextTypes) {
      // A missing or empty text makes no data object at all, so the number of children differs
      // from track to track.
      const std::string text = row.get(InterTextKey(type), "").asString();
      if (!text.empty())
        item->m_vecChildren.push_back(CMHODHelp::CreateMHODString(Device(), type, text));
    }
    list->m_vecChildren.push_back(item);
  }
  return list;
}

// What both playlist sets share of a playlist: its ids, time and entries (track id, position).
struct PlaylistSpec {
  // Points into the JSON table, which must outlive the spec.
  const Json::Value* row;
  long long pid;
  unsigned int createTime;
  std::vector<std::pair<int, int>> entries;
};

// Positions run on across playlists and the first is 2, because the counter starts at 1 and is
// raised before use. Two playlists of two tracks get 2, 3 and 4, 5.
std::vector<PlaylistSpec> InterPlaylistSpecs(const Json::Value& playlists, CIdSequence& ids) {
  std::vector<PlaylistSpec> specs;
  int position = 1;
  for (const Json::Value& row : playlists) {
    PlaylistSpec spec{&row, InterId(row, "PlaylistPID", ids), row.get("CreateTime", kDefaultCreateTime).asUInt(), {}};
    // A playlist without "Tracks" reads as a null value, which has nothing to loop over, and so
    // gets no entries.
    for (const Json::Value& track : row["Tracks"])
      spec.entries.emplace_back(track.asInt(), ++position);
    specs.push_back(spec);
  }
  return specs;
}

// Builds new objects on each call and draws no ids, so calling it twice with the same specs gives
// two separate lists with the same ids, times and positions.
Ptr InterMakePlaylists(const std::vector<PlaylistSpec>& specs) {
  boost::shared_ptr<CITunesPlaylistList> list(new CITunesPlaylistList(Device()));
  for (const PlaylistSpec& spec : specs) {
    const Json::Value& row = *spec.row;
    boost::shared_ptr<CITunesPlaylist> item(new CITunesPlaylist(Device()));
    IOSPlaylistInfo& playlist = *item->Playlist();
    item->AddPlaylistAttr(Tavro_MhodType_Title, row.get("Name", "").asString());
    playlist.PlaylistPID = spec.pid;
    playlist.CreateTime = spec.createTime;
    playlist.IsMaster = row.get("IsMaster", 0).asInt();
    if (row.get("Hidden", 0).asInt()) {
      item->InitUnusedData();
      // The index is counted from the end of the required header, where m_pUnusedHead begins,
      // hence the subtraction. InitUnusedData has to run before this write.
      item->m_pUnusedHead[CITunesPlaylist::kHiddenAt - CITunesPlaylist::kRequiredHeadSize] = 1;
    }
    for (const auto& entry : spec.entries) {
      item->InsertTrackToPlayList(entry.first);
      // Relies on the insert having appended the entry last, with its order object as first child;
      // the casts are unchecked. The order is then replaced by the position from the spec, so that
      // both playlist sets agree.
      auto& added = static_cast<CITunesPlaylistItem&>(*item->m_vecPlaylistItems.back());
      added.Entry()->Operator = Tavro_OperationType_None;
      static_cast<CMHODOrder&>(*added.m_vecChildren.front()).m_iOrder = entry.second;
    }
    playlist.Operator = Tavro_OperationType_None;
    list->m_vecChildren.push_back(item);
  }
  return list;
}

Ptr InterMakeAlbums(const Json::Value& albums, CIdSequence& ids) {
  boost::shared_ptr<CITunesAlbumList> list(new CITunesAlbumList(Device()));
  for (const Json::Value& row : albums) {
    IOSAlbumItem* album = nullptr;
    list->InsertAlbumToList(row.get("Name", "").asString(), row.get("Artist", "").asString(), &album);
    album->Operator = Tavro_OperationType_None;
    // The record holds this id as text, so the number is stored in decimal; InterDumpSet turns it
    // back into a number.
    album->ID = std::to_string(InterId(row, "PID", ids));
    // Without an "AlbumID" in the row the record keeps the value it had after the insert.
    if (row.isMember("AlbumID"))
      album->AlbumID = row["AlbumID"].asInt();
  }
  return list;
}

// Works like InterMakeAlbums, except that the persistent id is stored as a number.
Ptr InterMakeArtists(const Json::Value& artists, CIdSequence& ids) {
  boost::shared_ptr<CITunesArtistList> list(new CITunesArtistList(Device()));
  for (const Json::Value& row : artists) {
    IOSArtistItem* artist = nullptr;
    list->InsertArtistToList(row.get("Name", "").asString(), &artist);
    artist->Operator = Tavro_OperationType_None;
    artist->ArtistPID = InterId(row, "ArtistPID", ids);
    if (row.isMember("ArtistID"))
      artist->ArtistID = row["ArtistID"].asInt();
  }
  return list;
}

Json::Value InterObjects(const std::vector<Ptr>& objects) {
  Json::Value out(Json::arrayValue);
  for (const Ptr& object : objects)
    out.append(DescribeObject(*object));
  return out;
}

void InterDumpTrack(CITunesTrackItem& item) {
  Json::Value line = TrackToJson(*item.Track());
  line["record"] = "track";
  line["HeadSize"] = item.m_iHeadSize;
  // The format is looked up among the text objects; a track without one gets no "Format" key, and
  // with several the last one counts.
  for (const Ptr& object : item.m_vecChildren) {
    auto* text = dynamic_cast<CMHODString*>(object.get());
    if (text && text->m_iMhodType == Tavro_MhodType_FileType)
      line["Format"] = text->GetCutText();
  }
  line["Objects"] = InterObjects(item.m_vecChildren);
  Print(line);
}

// The set number is the type of the enclosing data set; it tells apart the two lines of a playlist
// that stands in both sets 2 and 3.
void InterDumpPlaylist(CITunesPlaylist& item, int set) {
  const IOSPlaylistInfo& playlist = *item.Playlist();
  Json::Value line;
  line["record"] = "playlist";
  line["Set"] = set;
  line["Name"] = playlist.ShowName;
  line["PlaylistPID"] = static_cast<Json::Int64>(playlist.PlaylistPID);
  line["IsMaster"] = playlist.IsMaster;
  line["Hidden"] = playlist.Hidden;
  line["CreateTime"] = playlist.CreateTime;
  line["StringMhodCount"] = playlist.StringMhodCount;
  line["Entries"] = Json::Value(Json::arrayValue);
  for (const Ptr& element : item.m_vecPlaylistItems) {
    auto& entry = static_cast<CITunesPlaylistItem&>(*element);
    Json::Value pair(Json::arrayValue);
    pair.append(entry.Entry()->TrackID);
    int order = 0;
    // An entry without an order prints null in its place, so [7,null] differs from [7,0].
    pair.append(entry.GetOrder(order) ? Json::Value(order) : Json::Value());
    line["Entries"].append(pair);
  }
  line["Objects"] = InterObjects(item.m_vecChildren);
  Print(line);
}

// Prints the set's own line first, then its contents in stored order. The class of each element,
// found by dynamic_cast, picks the kind of line; an element of another class prints nothing.
void InterDumpSet(CITunesMHSD& set) {
  Json::Value line;
  line["record"] = "set";
  line["type"] = set.m_iType;
  line["header"] = set.m_iHeadSize;
  line["total"] = set.GetSectionSize();
  Print(line);
  for (const Ptr& body : set.m_vecChildren) {
    // A body held as raw bytes has no records to walk, so only its byte count is shown.
    if (auto* raw = dynamic_cast<CArtworkDefault*>(body.get())) {
      Json::Value rawLine;
      rawLine["record"] = "raw";
      rawLine["bytes"] = raw->m_iReadCount;
      Print(rawLine);
      continue;
    }
    for (const Ptr& element : body->m_vecChildren) {
      if (auto* track = dynamic_cast<CITunesTrackItem*>(element.get())) {
        InterDumpTrack(*track);
      } else if (auto* playlist = dynamic_cast<CITunesPlaylist*>(element.get())) {
        InterDumpPlaylist(*playlist, set.m_iType);
      } else if (auto* album = dynamic_cast<CITunesAlbumItem*>(element.get())) {
        Json::Value albumLine;
        albumLine["record"] = "album";
        albumLine["AlbumID"] = album->Album()->AlbumID;
        albumLine["PID"] =
            static_cast<Json::Int64>(zu::text::format_utility_t<char>::str_to_sint64(album->Album()->ID));
        albumLine["Name"] = album->Album()->ShowName;
        albumLine["Artist"] = album->Album()->AlbumArtist;
        Print(albumLine);
      } else if (auto* artist = dynamic_cast<CITunesArtistItem*>(element.get())) {
        Json::Value artistLine;
        artistLine["record"] = "artist";
        artistLine["ArtistID"] = artist->Artist()->ArtistID;
        artistLine["ArtistPID"] = static_cast<Json::Int64>(artist->Artist()->ArtistPID);
        artistLine["Name"] = artist->Artist()->ShowName;
        Print(artistLine);
      }
    }
  }
}

// The top level must be an object, because MakeBody looks its lists up by name and jsoncpp treats
// that on an array as an error.
bool InterReadJson(const std::string& path, Json::Value& table) {
  std::ifstream in(path);
  Json::CharReaderBuilder builder;
  std::string errors;
  return in && Json::parseFromStream(builder, in, &table, &errors) && table.isObject();
}

}  // namespace

// The order of the calls is part of the result: playlist ids are drawn first, then those of
// tracks, albums and artists, and a swap would change the generated ids. A list missing from the
// table gives an empty set, not a missing one. Playlist entries name tracks by TrackID and are not
// checked against the track list.
std::vector<Ptr> MakeBody(const Json::Value& table) {
  CIdSequence ids;
  std::vector<PlaylistSpec> playlists = InterPlaylistSpecs(table["playlists"], ids);
  std::vector<Ptr> sets;
  sets.push_back(InterSet(1, InterMakeTracks(table["tracks"], ids)));
  sets.push_back(InterSet(2, InterMakePlaylists(playlists)));
  sets.push_back(InterSet(3, InterMakePlaylists(playlists)));
  sets.push_back(InterSet(4, InterMakeAlbums(table["albums"], ids)));
  sets.push_back(InterSet(8, InterMakeArtists(table["artists"], ids)));
  return sets;
}

// The size check catches a file that cannot be found, since nothing is reported back here from
// LoadFile. An empty file passes it and is left to ReadSets.
bool ReadBody(const std::string& path, std::vector<Ptr>& sets) {
  if (zu::filesystem::file_utility::get_filesize(path.c_str()) < 0)
    return false;
  CBinaryReader reader;
  reader.LoadFile(path);
  return CITunesMHSD::ReadSets(reader, Device(), sets);
}

void DumpBody(const std::vector<Ptr>& sets) {
  // The cast is unchecked: each element must be a CITunesMHSD, as InterSet makes them.
  for (const Ptr& set : sets)
    InterDumpSet(static_cast<CITunesMHSD&>(*set));
}

int Make(const Args& args) {
  if (args.size() != 2)
    return 2;
  Json::Value table;
  if (!InterReadJson(args[0], table))
    return Fail("cannot read the table " + args[0]);
  if (!WriteElements(args[1], MakeBody(table)))
    return Fail("cannot write " + args[1]);
  return 0;
}

int Dump(const Args& args) {
  if (args.size() != 1)
    return 2;
  // The leading tag decides: a file with a root record is dumped whole, and anything else is read
  // as a bare body.
  if (IsDatabaseFile(args[0]))
    return DumpDatabase(args[0]);
  std::vector<Ptr> sets;
  if (!ReadBody(args[0], sets))
    return Fail("malformed body " + args[0]);
  DumpBody(sets);
  return 0;
}

int Resave(const Args& args) {
  if (args.size() != 2)
    return 2;
  std::vector<Ptr> sets;
  if (!ReadBody(args[0], sets))
    return Fail("malformed body " + args[0]);
  // Success means the output has the size the sets report; the bytes are not compared with the
  // input.
  if (!WriteElements(args[1], sets))
    return Fail("cannot write " + args[1]);
  return 0;
}

}  // namespace mediadb
