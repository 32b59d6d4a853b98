// Fuzz target: every JSON reader of the converter, then the writers on what was read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "JsonCovert.h"
#include "JsonText.h"

namespace {

// Every text a writer produces must itself be valid JSON.
void CheckJson(const std::string& text) {
  // Parsing goes through the same zu::ParseJson that takes the fuzz input, and a failure traps, so
  // the run stops at the writer call just before this check.
  Json::Value root;
  if (!zu::ParseJson(text, root)) __builtin_trap();
}

// The record type picks the JsonConvert overload. Its result is ignored and nothing is written
// back, so these types are tested for reading only.
template <typename Record>
void ReadRecord(const std::string& text) {
  boost::shared_ptr<Record> record(new Record);
  CJsonConvert::JsonConvert(text, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built from pointer and length because the input has no terminator and may hold zero bytes,
  // which stay in the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string out;

  Json::Value root;
  // Input that isn't JSON skips this round trip but still goes to every reader below, which must
  // cope with malformed text.
  if (zu::ParseJson(text, root)) CheckJson(zu::toSimpleString(root));

  CommonPathParamList items;
  // The reader's result is ignored, so the writer also runs on whatever a failed read left, and
  // even that must come out as valid JSON.
  CJsonConvert::JsonConvert(text, items);
  CJsonConvert::JsonConvert(items, out);
  CheckJson(out);

  Tavro_ContactInfoList contacts;
  // Both platform readers get the same list, so the second starts from what the first left in it.
  // The two writers below then see that combined state.
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, text, contacts, Tavro_OperationType_None);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, text, contacts, Tavro_OperationType_Add);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, out, true);
  CheckJson(out);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, contacts, out, false);
  CheckJson(out);
  boost::shared_ptr<Tavro_ContactInfo> contact(new Tavro_ContactInfo);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, text, contact, Tavro_OperationType_None);

  Tavro_ContactGroupInfoList groups;
  CJsonConvert::JsonConvert(text, groups);
  CJsonConvert::JsonConvert(groups, out);
  CheckJson(out);

  Tavro_SMSInfoList messages;
  CJsonConvert::JsonConvert(text, messages, Tavro_OperationType_None);
  CJsonConvert::JsonConvert(messages, out);
  CheckJson(out);
  Tavro_CallHistoryInfoList calls;
  CJsonConvert::JsonConvert(text, calls, Tavro_OperationType_Add);
  CJsonConvert::JsonConvert(calls, out);
  CheckJson(out);
  Tavro_NotesList notes;
  CJsonConvert::JsonConvert(text, notes);
  CJsonConvert::JsonConvert(notes, out);
  CheckJson(out);
  Tavro_BookMarkList bookmarks;
  CJsonConvert::JsonConvert(text, bookmarks, Tavro_OperationType_None);
  CJsonConvert::JsonConvert(bookmarks, out);
  CheckJson(out);

  Tavro_APPInfoList apps;
  CJsonConvert::JsonConvert(text, apps);
  // The second app reader works on the list the first one has already handled, and the writer runs
  // once after both.
  CJsonConvert::JsonConvert_2(text, apps);
  CJsonConvert::JsonConvert(apps, out);
  CheckJson(out);
  Tavro_DeviceBasicInfo summary;
  CJsonConvert::JsonConvert(text, summary);
  CJsonConvert::JsonConvert(summary, out);
  CheckJson(out);

  ReadRecord<Tavro_PhotoInfo>(text);
  ReadRecord<Tavro_RingtoneInfo>(text);
  ReadRecord<Tavro_MusicInfo>(text);
  ReadRecord<Tavro_VideoInfo>(text);
  ReadRecord<Tavro_EBook>(text);
  boost::shared_ptr<Tavro_FileInfo> file(new Tavro_FileInfo);
  CJsonConvert::JsonConvert(text, file);
  CJsonConvert::JsonConvert(file, out);
  CheckJson(out);
  boost::shared_ptr<TavroVoiceMemo> memo(new TavroVoiceMemo);
  CJsonConvert::JsonConvert(text, memo);
  // The writer takes a list, so the single memo is wrapped in a list of one.
  CJsonConvert::JsonConvert(TavroVoiceMemoList{memo}, out, 0);
  CheckJson(out);
  return 0;
}
