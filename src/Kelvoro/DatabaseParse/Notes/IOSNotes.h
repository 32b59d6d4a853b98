// The phone's notes over MobileSync ("com.apple.Notes"): the read, the writes of added and changed notes and the
// deletion, and the read of a copy of the newer notes database ("NoteStore.sqlite"). Times are in the phone's
// offset from universal time, the same both ways.
// External synchronization required: a module serves one request on one thread.
#pragma once

#include <map>
#include <string>

#include "Kelvoro/SyncModuleBase.h"
#include "Records/TavroBaseItem.h"
#include "Records/TavroPersonalItems.h"

class CIOSNotes : public CSyncModuleBase {
 public:
  static constexpr const char* kDataClass = "com.apple.Notes";
  static constexpr const char* kEntity = "com.apple.notes.Note";
  // The current instant in seconds since 2001-01-01 00:00:00 UTC; tests set their own clock.
  static double (*s_pfnNow)();

  // Keeps the device's time-zone offset for this module.
  explicit CIOSNotes(CIOSDevice* device);

  // Appends one note per record with a text entity, in record-id order.
  int ParseRecord(std::map<std::string, CVariant>* records) override;

  // One session that sends the notes marked added (new ids, both times normalised, an empty or malformed time
  // being now) or changed (modified now). 0 (added notes carry the phone's ids); the session start's code; 3001;
  // 3002; 9 for an answer of another shape than three elements or a cancellation.
  int UpdateNotes(Tavro_NotesList& notes);
  // One session deleting the notes the items name: 0, the session start's code, 3001, 3002 or 9.
  int DeleteNotes(CommonPathParamList& items);

  // Appends the notes of a NoteStore.sqlite copy to the list, oldest change first; each drawing adds the value
  // the wanted-files map holds for its identifier and ".jpg" to its note's Image (an entry made empty when
  // missing). False, with the list as it was, when the database could not be read (busy past the wait, an I/O
  // error, damage).
  bool LoadDB(const std::string& path, Tavro_NotesList& notes, std::map<std::string, std::string>& files);

  Tavro_NotesList m_listNotes;

 private:
  int InterCreateNotes(long long connection, Tavro_NotesList& notes);
  // The time text of seconds since 2001 in the phone's offset.
  std::string InterTimeText(double seconds) const;

  int m_nTimeZone;  // the phone's offset in whole seconds
};
