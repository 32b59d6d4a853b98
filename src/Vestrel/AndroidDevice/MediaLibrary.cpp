// The phone's media libraries through the companion app: lists of e-books, music, videos, ringtones and photos
// with their albums, thumbnails, imports, deletions and playback addresses. Lists are the app's JSON, unchanged.
#include <json/json.h>

#include "JsonCovert.h"
#include "JsonText.h"
#include "Records/TavroMediaItems.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/VestrelModule.h"

namespace {

// "Limit" of a list that asks for everything.
constexpr int kAll = -1;
// The album that GetMusicAlbum adds for the ringtones.
const char kRingtoneAlbumId[] = "1000";
const char kRingtoneAlbumName[] = "$Ringtones$";
// The query of a playback address; the same in both editions.
const char kPlayQuery[] = "?Play=1&pkg=com.zentrova.orlinde&module=orlindu";
// The edition whose ringtone list leaves the phone's own ringtones out.
constexpr int kSecondEdition = 1;

// Neither value is checked: a negative count from the host goes out as it is, and -1 (kAll) asks
// for the whole list.
Json::Value InterPage(int start, int limit) {
  Json::Value data(Json::objectValue);
  data["Limit"] = limit;
  data["Start"] = start;
  return data;
}

// An empty album id is still sent, as an empty "AlbumID"; the member is never left out.
Json::Value InterAlbumPage(const std::string& albumId, int start, int limit) {
  Json::Value data = InterPage(start, limit);
  data["AlbumID"] = albumId;
  return data;
}

// Tracks and ringtones share CommandType_GetMusic; "iMusic" tells them apart, 0 here and 1 in
// GetMusic. GetRingtone and GetMusicAlbum both send this text, so the list and the album's count
// rest on the same question.
std::string InterRingtoneRequest() {
  Json::Value data = InterPage(0, kAll);
  data["iMusic"] = 0;
  // Other editions send no "SystemRingtone" member at all, rather than one with another value.
  if (_AtlModuleAndroid.m_nEdition == kSecondEdition)
    data["SystemRingtone"] = 0;
  return zu::toSimpleString(data);
}

// One request shape for music, video and photo thumbnails; the path names the item on the phone,
// not the local picture file.
std::string InterThumbnailRequest(const std::string& id, const std::string& path, int width) {
  Json::Value data(Json::objectValue);
  data["ID"] = id;
  data["Path"] = path;
  data["Width"] = width;
  return zu::toSimpleString(data);
}

// Entries of a JSON array or members of an object; 0 for anything else.
int InterEntryCount(const std::string& text) {
  Json::Value root;
  // The conditional binds last, so a failed parse or a plain value gives 0. [{},{},{}] gives 3,
  // and {"a":1,"b":2} gives 2.
  return zu::ParseJson(text, root) && (root.isArray() || root.isObject()) ? static_cast<int>(root.size()) : 0;
}

// The converter writes text, while the caller needs a value to append to its array, so the record
// is written out and parsed back.
Json::Value InterRingtoneAlbum(int count) {
  boost::shared_ptr<Tavro_PhotoAlbum> album(new Tavro_PhotoAlbum);
  album->ID = kRingtoneAlbumId;
  album->ShowName = kRingtoneAlbumName;
  // This album is made here and is no album of the app's list, so it is marked as not deletable;
  // its entries can still be deleted and imported.
  album->CanDelete = 0;
  album->CanDeleteChild = 1;
  album->CanImport = 1;
  album->Count = count;
  std::string text;
  CJsonConvert::JsonConvert(album, text);
  Json::Value object;
  zu::ParseJson(text, object);
  return object;
}

}  // namespace

// The callback runs on the calling thread before this returns, and only when the command worked;
// on an error the host gets the code alone.
int CTavroAndroidDevice::InterGetList(int type, const std::string& data, TavroListCallback& list, std::string& user) {
  std::string reply;
  // SendJsonCommand turns a non-empty answer that is no JSON into code 9, so such text does not
  // reach the callback.
  const int code = SendJsonCommand(type, data, reply);
  if (code != 0)
    return code;
  // An empty answer passes the JSON check, so it is replaced by an empty array that the callback
  // can parse.
  if (reply.empty())
    reply = "[]";
  // Without a callback the command is still sent, and its answer is dropped.
  if (list)
    list->OnGetInfoList(reply, user);
  return 0;
}

// Not paged: the request names only the album, with no "Limit" or "Start".
int CTavroAndroidDevice::GetEBook(std::string& albumId, TavroListCallback list, std::string& user) {
  Json::Value data(Json::objectValue);
  data["AlbumID"] = albumId;
  return InterGetList(CommandType_GetEBook, zu::toSimpleString(data), list, user);
}

int CTavroAndroidDevice::GetEBookAlbum(std::string& json) {
  // A completed exchange appends its reply, so text left in json would end up in front of the
  // answer. After a failed one json stays empty.
  json.clear();
  return SendSimpleCommand(CommandType_GetEBookAlbum, "", json);
}

int CTavroAndroidDevice::ImportEBook(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                                     std::string& result) {
  return InterImportFile(MediaFileType_EBook, files, "", progress, cancel, result, albumId);
}

int CTavroAndroidDevice::DeleteEBook(std::string& items) { return DeleteMediaFile(MediaFileType_EBook, items); }

// Two commands: the app's albums, then the ringtone list, fetched only to be counted. With 4
// albums and 12 ringtones the host gets 5 entries, the last with Count 12. If the second command
// fails, its code is returned while json already holds the albums without the ringtone entry.
int CTavroAndroidDevice::GetMusicAlbum(std::string& json) {
  json.clear();
  int code = SendJsonCommand(CommandType_GetMusicAlbum, "", json);
  // An empty answer with code 0 ends here too: the host gets 0 and an empty json, and no ringtone
  // album is added.
  if (code != 0 || json.empty())
    return code;
  std::string ringtones;
  // The plain command is enough here, since InterEntryCount makes 0 of an answer that does not
  // parse.
  code = SendSimpleCommand(CommandType_GetMusic, InterRingtoneRequest(), ringtones);
  if (code != 0)
    return code;
  Json::Value albums;
  // JSON that is no array is handed on untouched, as there is no list to append to.
  if (zu::ParseJson(json, albums) && albums.isArray()) {
    albums.append(InterRingtoneAlbum(InterEntryCount(ringtones)));
    json = zu::toSimpleString(albums);
  }
  return 0;
}

int CTavroAndroidDevice::AddMusicAlbum(std::string&, std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::DeleteMusicAlbum(std::string&) { return kAndroidNotSupported; }
int CTavroAndroidDevice::UpdateMusicAlbum(std::string&, std::string&) { return kAndroidNotSupported; }

int CTavroAndroidDevice::GetMusicShortcut(std::string& trackId, int width, std::string& picture,
                                          std::string& trackPath) {
  // picture is the local file the download is written to; trackPath goes into the request. Neither
  // is filled in for the caller.
  return InterHttpFile(CommandType_GetMusicThumbnail, InterThumbnailRequest(trackId, trackPath, width), picture);
}

int CTavroAndroidDevice::ImportMusic(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                                     std::string& result) {
  return InterImportFile(MediaFileType_Music, files, "", progress, cancel, result, albumId);
}

int CTavroAndroidDevice::DeleteMusic(std::string& items) { return DeleteMediaFile(MediaFileType_Music, items); }

// The album id is not part of the request: the page runs over everything the app lists under
// "iMusic" 1.
int CTavroAndroidDevice::GetMusic(std::string&, int start, int count, TavroListCallback list, std::string& user) {
  Json::Value data = InterPage(start, count);
  data["iMusic"] = 1;
  return InterGetList(CommandType_GetMusic, zu::toSimpleString(data), list, user);
}

int CTavroAndroidDevice::AddMusicToPlayList(std::string&, std::string&) { return 0; }

int CTavroAndroidDevice::GetVideo(std::string& albumId, int start, int count, TavroListCallback list,
                                  std::string& user) {
  return InterGetList(CommandType_GetVideo, zu::toSimpleString(InterAlbumPage(albumId, start, count)), list, user);
}

int CTavroAndroidDevice::GetVideoAlbum(std::string& json) {
  json.clear();
  return SendSimpleCommand(CommandType_GetVideoAlbum, "", json);
}

int CTavroAndroidDevice::AddVideoAlbum(std::string&, std::string&) { return 0; }
int CTavroAndroidDevice::DeleteVideoAlbum(std::string&) { return 0; }
int CTavroAndroidDevice::UpdateVideoAlbum(std::string&, std::string&) { return kAndroidNotSupported; }

int CTavroAndroidDevice::GetVideoShortcut(std::string& videoId, int width, std::string& picture,
                                          std::string& videoPath) {
  return InterHttpFile(CommandType_GetVideoThumbnail, InterThumbnailRequest(videoId, videoPath, width), picture);
}

int CTavroAndroidDevice::ImportVideo(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                                     std::string& result) {
  return InterImportFile(MediaFileType_Video, files, "", progress, cancel, result, albumId);
}

int CTavroAndroidDevice::DeleteVideo(std::string& items) { return DeleteMediaFile(MediaFileType_Video, items); }

int CTavroAndroidDevice::GetRingtone(TavroListCallback list, std::string& user) {
  return InterGetList(CommandType_GetMusic, InterRingtoneRequest(), list, user);
}

int CTavroAndroidDevice::ImportRingtone(std::string& files, TavroProgress progress, int* cancel, std::string& result) {
  // Ringtones carry no album, so the album id is empty; with the empty folder, each item's "ID"
  // must be its whole phone path.
  return InterImportFile(MediaFileType_Ringtone, files, "", progress, cancel, result, "");
}

int CTavroAndroidDevice::DeleteRingtone(std::string& items) { return DeleteMediaFile(MediaFileType_Ringtone, items); }

int CTavroAndroidDevice::GetPhotoAlbum(std::string& json) {
  json.clear();
  return SendSimpleCommand(CommandType_GetPhotoAlbum, "", json);
}

int CTavroAndroidDevice::AddPhotoAlbum(std::string&, std::string&) { return 0; }
int CTavroAndroidDevice::DeletePhotoAlbum(std::string&) { return 0; }
int CTavroAndroidDevice::UpdatePhotoAlbum(std::string&, std::string&) { return 0; }

int CTavroAndroidDevice::GetPhotoShortcut(std::string& photoId, int width, std::string& picture,
                                          std::string& photoPath) {
  return InterHttpFile(CommandType_GetPhotoThumbnail, InterThumbnailRequest(photoId, photoPath, width), picture);
}

int CTavroAndroidDevice::ImportPhoto(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                                     std::string& result) {
  return InterImportFile(MediaFileType_Photo, files, "", progress, cancel, result, albumId);
}

int CTavroAndroidDevice::GetPhoto(std::string& albumId, int start, int count, TavroListCallback list,
                                  std::string& user) {
  return InterGetList(CommandType_GetPhoto, zu::toSimpleString(InterAlbumPage(albumId, start, count)), list, user);
}

int CTavroAndroidDevice::DeletePhoto(std::string& items) { return DeleteMediaFile(MediaFileType_Photo, items); }

// No command is sent; the address is only put together. GetAppAddress ends without "/" and nothing
// is added between the parts, so mediaPath must start with one: "/Movies/a.mp4" gives the address,
// then "/Movies/a.mp4", then the query. The address follows the current connection mode and port,
// so it should be asked for again after a reconnect.
int CTavroAndroidDevice::GetMediaPlayUrl(std::string& url, const std::string& mediaPath) {
  url = GetAppAddress() + mediaPath + kPlayQuery;
  return 0;
}
