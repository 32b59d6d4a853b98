// The media records as JSON objects.
#include "MediaDbRecords.h"

namespace mediadb {

namespace {

// Every field of a track that the database holds, by name; the one list both directions use.
template <typename Visit, typename Track>
void InterTrackFields(Visit& v, Track& t) {
  // The names are the JSON keys, so renaming one breaks existing tables. Track is const when
  // writing JSON and not const when reading it, and a line added here takes effect in both
  // directions.
  v("TrackID", t.TrackID);
  v("Visible", t.Visible);
  v("FileType", t.FileType);
  v("Type1", t.Type1);
  v("Type2", t.Type2);
  v("Compilation", t.Compilation);
  v("Rating", t.Rating);
  v("ModifyTime", t.ModifyTime);
  v("Size", t.Size);
  v("Duration", t.Duration);
  v("TrackNumber", t.TrackNumber);
  v("TrackCount", t.TrackCount);
  v("Year", t.Year);
  v("BitRate", t.BitRate);
  v("SampleRate", t.SampleRate);
  v("Volume", t.Volume);
  v("StartTime", t.StartTime);
  v("StopTime", t.StopTime);
  v("SoundCheck", t.SoundCheck);
  v("PlayCount", t.PlayCount);
  v("PlayCount2", t.PlayCount2);
  v("LastPlayTime", t.LastPlayTime);
  v("DiscNumber", t.DiscNumber);
  v("DiscCount", t.DiscCount);
  v("DRMUserID", t.DRMUserID);
  v("AddTime", t.AddTime);
  v("BookmarkTime", t.BookmarkTime);
  v("SyncID", t.SyncID);
  v("Ticked", t.Ticked);
  v("AppRating", t.AppRating);
  v("BPM", t.BPM);
  v("ArtworkCount", t.ArtworkCount);
  v("HasArtwork", t.HasArtwork);
  v("Flag165", t.Flag165);
  v("Flag166", t.Flag166);
  v("Flag167", t.Flag167);
  v("ItemPID", t.ItemPID);
  v("LyricsFlag", t.LyricsFlag);
  v("MovieFlag", t.MovieFlag);
  v("MediaKind", t.MediaKind);
  v("MediaType", t.MediaType);
  v("Flag256", t.Flag256);
  v("ArtworkID", t.ArtworkID);
  v("Title", t.Title);
  v("Location", t.Location);
  v("Album", t.Album);
  v("Artist", t.Artist);
  v("Genre", t.Genre);
  v("Comment", t.Comment);
  v("Composer", t.Composer);
  v("Description", t.Description);
  v("AlbumArtist", t.AlbumArtist);
}

// The overload is chosen by the field's exact type. Texts, long long and unsigned int have their
// own, which keeps 64-bit ids and large unsigned times whole; other types, such as enums, fall to
// the template and are stored as int.
struct InterToJson {
  Json::Value& out;
  void operator()(const char* key, const std::string& value) { out[key] = value; }
  void operator()(const char* key, long long value) { out[key] = static_cast<Json::Int64>(value); }
  void operator()(const char* key, unsigned int value) { out[key] = value; }
  template <typename T>
  void operator()(const char* key, const T& value) {
    out[key] = static_cast<int>(value);
  }
};

// A missing key leaves the field as it is, which is how the defaults set by InterMakeTracks
// survive. The parameters are non-const references, so a field binds only to the overload of its
// own type or else to the template.
struct InterFromJson {
  const Json::Value& in;
  void operator()(const char* key, std::string& value) {
    if (in.isMember(key))
      value = in[key].asString();
  }
  void operator()(const char* key, long long& value) {
    if (in.isMember(key))
      value = in[key].asInt64();
  }
  void operator()(const char* key, unsigned int& value) {
    if (in.isMember(key))
      value = in[key].asUInt();
  }
  template <typename T>
  void operator()(const char* key, T& value) {
    // Goes through int and is then cast to the field's type, with no check that the number is a
    // valid value of it.
    if (in.isMember(key))
      value = static_cast<T>(in[key].asInt());
  }
};

}  // namespace

// Writes each listed field, zero and empty ones too, so the lines have the same keys for every
// track.
Json::Value TrackToJson(const IOSTrackInfo& track) {
  Json::Value out(Json::objectValue);
  InterToJson visit{out};
  InterTrackFields(visit, track);
  return out;
}

// Keys outside the field list are ignored here, such as "HeadSize" and "Format", which
// InterMakeTracks reads itself.
void TrackFromJson(const Json::Value& object, IOSTrackInfo& track) {
  InterFromJson visit{object};
  InterTrackFields(visit, track);
}

}  // namespace mediadb
