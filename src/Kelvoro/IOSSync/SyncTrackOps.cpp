// Track operations of the Sync plists: the track's item, audio format and play statistics, one operation per mark.
#include <utility>
#include <vector>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "TextUtility.h"

namespace {

typedef std::map<std::string, CVariant> Dict;

// The item flags of each media type; other types have none.
const std::map<int, std::vector<const char*>>& MediaFlags() {
  static const std::map<int, std::vector<const char*>> flags = {
      {IphoneMediaType_AudioBook, {"is_audio_book"}},
      {IphoneMediaType_Podcast, {"is_podcast"}},
      {IphoneMediaType_Music, {"is_song"}},
      {IphoneMediaType_iTunesUAudio, {"is_itunes_u"}},
      {IphoneMediaType_VideoPodcast, {"is_podcast", "is_movie"}},
      {IphoneMediaType_TVShow, {"is_tv_show"}},
      {IphoneMediaType_MusicVideo, {"is_movie", "is_music_video"}},
      {IphoneMediaType_Movie, {"is_movie"}},
      {IphoneMediaType_iTunesU, {"is_itunes_u", "is_movie"}},
      {IphoneMediaType_HomeVideo, {"is_home_video"}},
      {IphoneMediaType_Ringtone, {"is_ringtone"}},
      {IphoneMediaType_EPUB, {"is_book"}},
  };
  return flags;
}

constexpr int kAudioFormatAudio = 301;
constexpr int kAudioFormatOther = 502;

bool IsAudioType(IphoneMediaType type) {
  return type == IphoneMediaType_Music || type == IphoneMediaType_AudioBook || type == IphoneMediaType_iTunesUAudio ||
         type == IphoneMediaType_Podcast;
}

void AddText(CVariant& dict, const char* key, const std::string& text) {
  if (!text.empty())
    dict.Add(key, CVariant(text));
}

}  // namespace

void CIOSSync::GenItemInfo(CVariant& operations) {
  if (!m_pMediaLibrary)
    return;
  for (const auto& entry : m_pMediaLibrary->m_mapTrackBySyncID)
    InterTrackOperation(entry.second.get(), false, operations);
}

void CIOSSync::GenRingtoneInfo(CVariant& operations) {
  std::list<IOSTrackInfo*> tracks;
  m_piTunesCDB->GetTrackFromTracklist(tracks);
  for (IOSTrackInfo* track : tracks) {
    if (track->MediaKind == IphoneMediaKind_Ringtone)
      InterTrackOperation(track, true, operations);
  }
}

void CIOSSync::InterTrackOperation(IOSTrackInfo* track, bool ringtone, CVariant& operations) {
  CVariant operation;
  const char* name = nullptr;
  switch (track->Operator) {
    case Tavro_OperationType_Add: {
      CVariant format, item, stats;
      GetAvformatInfo(track, format);
      GetItemInfo(track, item);
      InitItemStats(track, stats);
      operation.Add("avformat_info", format);
      operation.Add("item", item);
      operation.Add("item_stats", stats);
      operation.Add("location", CVariant(Dict{{"kind", CVariant(track->Description)}}));
      if (ringtone)
        operation.Add("ringtone_info", CVariant(Dict{{"guid", CVariant(CGUIDHelp::CreateGUID_N().substr(0, 16))}}));
      name = "insert_track";
      break;
    }
    case Tavro_OperationType_Modify: {
      CVariant item;
      GetItemInfo(track, item);
      operation.Add("item", item);
      name = "update_track";
      break;
    }
    case Tavro_OperationType_Delete:
      name = "delete_track";
      break;
    default:
      return;
  }
  operation.Add("operation", CVariant(name));
  operation.Add("pid", CVariant(track->SyncID));
  operations.Add(operation);
}

void CIOSSync::GetItemInfo(IOSTrackInfo* track, CVariant& item) {
  AddText(item, "album", track->Album);
  AddText(item, "album_artist", track->AlbumArtist);
  IOSAlbumItem* album = nullptr;
  m_piTunesCDB->GetAlbumItem(track->Album, track->Artist, &album);
  if (album)
    item.Add("album_pid", CVariant(zu::text::format_utility_t<char>::str_to_sint64(album->ID)));
  AddText(item, "artist", track->Artist);
  IOSArtistItem* artist = nullptr;
  m_piTunesCDB->GetArtistItem(track->Artist, &artist);
  if (artist)
    item.Add("artist_pid", CVariant(artist->ArtistPID));
  if (track->ArtworkID != 0)
    item.Add("artwork_cache_id", CVariant(static_cast<int>(track->ArtworkID)));
  AddText(item, "comment", track->Comment);
  AddText(item, "composer", track->Composer);
  item.Add("date_created", InterSyncTime());
  AddText(item, "description", track->Description);
  AddText(item, "genre", track->Genre);
  AddText(item, "title", track->Title);
  const std::pair<const char*, int> numbers[] = {
      {"track_count", track->TrackCount}, {"track_number", track->TrackNumber}, {"year", track->Year},
      {"total_time_ms", track->Duration}, {"disc_count", track->DiscCount},     {"disc_number", track->DiscNumber}};
  for (const auto& number : numbers)
    item.Add(number.first, CVariant(number.second));
  const auto flags = MediaFlags().find(track->MediaType);
  if (flags != MediaFlags().end()) {
    for (const char* flag : flags->second)
      item.Add(flag, CVariant(1));
  }
}

void CIOSSync::GetAvformatInfo(IOSTrackInfo* track, CVariant& info) {
  info.Add("audio_format", CVariant(IsAudioType(track->MediaType) ? kAudioFormatAudio : kAudioFormatOther));
  info.Add("bit_rate", CVariant(track->BitRate));
  info.Add("sample_rate", CVariant(track->SampleRate));
}

void CIOSSync::InitItemStats(IOSTrackInfo*, CVariant& stats) {
  for (const char* key :
       {"has_been_played", "play_count_recent", "play_count_user", "skip_count_recent", "skip_count_user"})
    stats.Add(key, CVariant(0));
}
