// Messages, call log, contacts and their groups, notes, bookmarks and voice memos through the companion app: the
// host's JSON goes to the app unchanged and the app's JSON comes back unchanged, but for the group members.
#include <json/json.h>

#include "JsonCovert.h"
#include "JsonText.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/ContactGroupMap.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"

namespace {

// The array of the items' "ID" texts ("[]" for a list that does not parse).
std::string InterIds(const std::string& items) {
  CommonPathParamList list;
  Json::Value ids(Json::arrayValue);
  // Order and duplicates are kept: [{"ID":"7"},{"ID":"9"}] becomes ["7","9"]. Other members, such
  // as a path, are dropped.
  if (CJsonConvert::JsonConvert(items, list)) {
    for (const auto& item : list)
      ids.append(item->ID);
  }
  return zu::toSimpleString(ids);
}

}  // namespace

// Defined outside the unnamed namespace, so other source files can link to it. A "Limit" of -1
// with "Start" 0 asks for the whole list in one answer.
std::string WholeListData() {
  Json::Value data(Json::objectValue);
  data["Limit"] = -1;
  data["Start"] = 0;
  return zu::toSimpleString(data);
}

// A list that does not parse still sends the command, with an empty array. The reply is dropped,
// so the caller learns only the code.
int CTavroAndroidDevice::InterDelete(int type, const std::string& items) {
  std::string reply;
  return SendSimpleCommand(type, InterIds(items), reply);
}

int CTavroAndroidDevice::GetSMS(TavroListCallback list, TavroProgress, std::string& user) {
  // The whole list comes in one callback, so the progress argument is not used.
  return InterGetList(CommandType_GetSMS, WholeListData(), list, user);
}

int CTavroAndroidDevice::UpdateSMS(std::string& items, TavroProgress, std::string&, std::string& result) {
  return SendSimpleCommand(CommandType_UpdateSMS, items, result);
}

int CTavroAndroidDevice::DeleteSMS(std::string& items) { return InterDelete(CommandType_DeleteSMS, items); }

int CTavroAndroidDevice::GetCallhistroy(TavroListCallback list, std::string& user) {
  return InterGetList(CommandType_GetCallHistory, WholeListData(), list, user);
}

int CTavroAndroidDevice::UpdateCallhistroy(std::string& items, TavroProgress, std::string&, std::string& result) {
  return SendSimpleCommand(CommandType_UpdateCallHistory, items, result);
}

int CTavroAndroidDevice::DeleteCallhistroy(std::string& items) {
  return InterDelete(CommandType_DeleteCallHistory, items);
}

int CTavroAndroidDevice::GetContact(TavroListCallback list, std::string& user) {
  return InterGetList(CommandType_GetContact, WholeListData(), list, user);
}

int CTavroAndroidDevice::UpdateContact(std::string& items, TavroProgress progress, std::string& text,
                                       std::string& result) {
  // The channel appends a completed reply, so old text must go first; after a failed exchange
  // result stays empty.
  result.clear();
  const int code = SendSimpleCommand(CommandType_UpdateContact, items, result);
  Json::Value contacts;
  // Progress is reported once, after the exchange and whatever its code: three contacts give
  // OnProgress(3, 3, ...). Without a callback the request is not parsed at all.
  if (progress && zu::ParseJson(items, contacts)) {
    const int count = static_cast<int>(contacts.size());
    progress->OnProgress(count, count, text.c_str(), 0.0f, 0.0f);
  }
  return code;
}

int CTavroAndroidDevice::GetContactGroup(std::string& json) {
  json.clear();
  const int code = SendJsonCommand(CommandType_GetContactGroup, "", json);
  // An answer that is no JSON leaves here with code 9, before the mapping.
  if (code != 0)
    return code;
  MapContactGroups(json, kGroupsToHost);
  return 0;
}

int CTavroAndroidDevice::UpdateContactGroup(std::string& items, std::string& result) {
  result.clear();
  // The mapping rewrites its text in place, so it works on a copy and the host's items stay as
  // they were.
  std::string request = items;
  MapContactGroups(request, kGroupsToApp);
  const int code = SendSimpleCommand(CommandType_UpdateContactGroup, request, result);
  // The groups in the answer are mapped back, so the host sees the same form it gets from
  // GetContactGroup. On a failure result is left alone.
  if (code == 0)
    MapContactGroups(result, kGroupsToHost);
  return code;
}

int CTavroAndroidDevice::GetNotes(TavroListCallback, TavroProgress, std::string&) { return 0; }

int CTavroAndroidDevice::UpdateNotes(std::string& items, TavroProgress, std::string&, std::string& result) {
  return SendSimpleCommand(CommandType_UpdateNotes, items, result);
}

int CTavroAndroidDevice::DeleteNotes(std::string& items) { return InterDelete(CommandType_DeleteNotes, items); }

// Does not go through InterGetList: the request carries no paging, the answer is not checked as
// JSON, and an empty one reaches the callback as empty text instead of "[]".
int CTavroAndroidDevice::GetBookmark(TavroListCallback list, std::string& user) {
  std::string reply;
  const int code = SendSimpleCommand(CommandType_GetBookmark, "", reply);
  if (code == 0 && list)
    list->OnGetInfoList(reply, user);
  return code;
}

int CTavroAndroidDevice::UpdateBookmark(std::string& items, TavroProgress, std::string&, std::string& result) {
  return SendSimpleCommand(CommandType_UpdateBookmark, items, result);
}

// numbers goes out as one text, not split here. messageId is only sent, never filled in, and the
// reply is dropped, so anything the app says about the message beyond the code is lost to the
// caller.
int CTavroAndroidDevice::SendMsg(std::string& numbers, std::string& content, std::string& messageId) {
  Json::Value data(Json::objectValue);
  data["Content"] = content;
  data["MsgID"] = messageId;
  data["Numbers"] = numbers;
  std::string reply;
  return SendSimpleCommand(CommandType_SendSMS, zu::toSimpleString(data), reply);
}

int CTavroAndroidDevice::Call(std::string& number) {
  Json::Value data(Json::objectValue);
  data["Number"] = number;
  std::string reply;
  // The code tells how the command went; what the app answers about the call itself is not read.
  return SendSimpleCommand(CommandType_Call, zu::toSimpleString(data), reply);
}

int CTavroAndroidDevice::GetVoiceMemo(TavroListCallback list, std::string& user) {
  return InterGetList(CommandType_GetVoiceMemo, WholeListData(), list, user);
}

int CTavroAndroidDevice::AddVoiceMemo(std::string& files, TavroProgress progress, std::string& result) {
  // The null cancel flag means this import cannot be stopped between files. Folder and album are
  // empty, so each item's "ID" is the whole phone path.
  return InterImportFile(MediaFileType_VoiceMemo, files, "", progress, nullptr, result, "");
}

// Unlike the other deletions here this one works through the file system, item by item, and needs
// each item's "Path" as well as its "ID".
int CTavroAndroidDevice::DeleteVoiceMemo(std::string& items) { return DeleteMediaFile(MediaFileType_VoiceMemo, items); }
