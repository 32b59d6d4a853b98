// Notes module: its settings, the read of record batches, the change and deletion sessions.
#include "Kelvoro/DatabaseParse/Notes/IOSNotes.h"

#include <ctime>

#include "GUIDHelp.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/SyncChanges.h"
#include "TimeCovert.h"

namespace {

const char kEntityKey[] = "com.apple.syncservices.RecordEntityName";
// The index into this array also picks the member in kTextFields, so the two must be reordered
// together.
const char* const kTextKeys[] = {"author", "content", "contentType", "subject"};

// The offset of 0 keeps the count in universal time; the phone's offset enters only where time
// text is made or read.
double InterSystemNow() {
  return CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(static_cast<double>(std::time(nullptr)), 0);
}

// The four text fields of a note in the order of kTextKeys.
std::string Tavro_Notes::*const kTextFields[] = {&Tavro_Notes::Author, &Tavro_Notes::Content, &Tavro_Notes::ContentType,
                                                 &Tavro_Notes::Subject};

}  // namespace

double (*CIOSNotes::s_pfnNow)() = &InterSystemNow;

// The device is read while the members are initialised, so it must not be null.
CIOSNotes::CIOSNotes(CIOSDevice* device)
    : CSyncModuleBase(device), m_nTimeZone(CTimeCovert::PhoneOffset(device->TimeZoneOffset())) {
  m_strDataClass = kDataClass;
  m_strDataSyncKey = "Notes";
  m_iDLMajorVersion = 300;
  m_iDLMinorVersion = 100;
  m_iDataClassVersion = 106;
}

std::string CIOSNotes::InterTimeText(double seconds) const {
  return CTimeCovert::iTunesTimeSpanToString_2001(seconds, m_nTimeZone);
}

// Adds to m_listNotes without clearing it, so successive batches build up one list.
int CIOSNotes::ParseRecord(std::map<std::string, CVariant>* records) {
  for (const auto& entry : *records) {
    // Skips an entry without a text entity name; the next statement relies on this test when it
    // takes the value as a map.
    if (!zu::VariantEntry(entry.second, kEntityKey, VariantType_String))
      continue;
    const auto& record = *entry.second.GetP<std::map<std::string, CVariant>>();
    boost::shared_ptr<Tavro_Notes> note(new Tavro_Notes);
    note->ID = entry.first;
    for (size_t i = 0; i < sizeof kTextKeys / sizeof kTextKeys[0]; ++i) {
      auto value = record.find(kTextKeys[i]);
      // A value of another type gives an empty text, while an absent key leaves the field as
      // constructed.
      if (value != record.end())
        (*note).*kTextFields[i] = value->second.m_vType == VariantType_String ? value->second.Get() : std::string();
    }
    for (auto time : {std::make_pair("dateCreated", &Tavro_Notes::CreateTime),
                      std::make_pair("dateModified", &Tavro_Notes::ModifyTime)}) {
      auto value = record.find(time.first);
      if (value != record.end() &&
          (value->second.m_vType == VariantType_Date || value->second.m_vType == VariantType_Double)) {
        (*note).*time.second = InterTimeText(value->second.Get<double>());
      }
    }
    m_listNotes.push_back(note);
  }
  return 0;
}

int CIOSNotes::UpdateNotes(Tavro_NotesList& notes) {
  CIOSServiceHandle connection;
  int result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
  if (result != 0)
    return result;
  result = InterCreateNotes(connection.Get(), notes);
  if (result == 0)
    CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  return result;
}

// Queues a record for each added or changed note, registers how an id from the phone gets back to
// its note, then sends everything in one exchange. The raw pointers in remembered stay valid
// because the caller's list holds the notes until Exchange returns.
int CIOSNotes::InterCreateNotes(long long connection, Tavro_NotesList& notes) {
  CSyncChanges changes(kDataClass, ios_result::kBadReply);
  std::map<std::string, Tavro_Notes*> remembered;
  // Taken once, so that all notes of this session that use the current time carry the same
  // instant.
  const double now = s_pfnNow();
  // A time text as seconds since 2001; now when empty or malformed.
  auto seconds = [this, now](const std::string& text) {
    double count = 0;
    return CTimeCovert::TextToSpan_2001(text, m_nTimeZone, count) ? count : now;
  };
  for (const auto& note : notes) {
    if (note->Operator != Tavro_OperationType_Add && note->Operator != Tavro_OperationType_Modify)
      continue;
    CVariant record;
    record.Add(kEntityKey, CVariant(kEntity));
    for (size_t i = 0; i < sizeof kTextKeys / sizeof kTextKeys[0]; ++i)
      record.Add(kTextKeys[i], CVariant((*note).*kTextFields[i]));
    const double created = seconds(note->CreateTime);
    // An added note keeps its own well-formed modification time; a changed one is stamped with now
    // whatever its text says.
    const double modified = note->Operator == Tavro_OperationType_Add ? seconds(note->ModifyTime) : now;
    if (note->Operator == Tavro_OperationType_Add) {
      note->ID = CGUIDHelp::CreateGUID_D();
      note->CreateTime = InterTimeText(created);
    }
    // Writes back the time actually sent, so the caller's note matches the record; an added note
    // with an empty text gets the text of now.
    note->ModifyTime = InterTimeText(modified);
    record.Add("dateCreated", zu::VariantDate(created));
    record.Add("dateModified", zu::VariantDate(modified));
    changes.Put(note->ID, record);
    remembered[note->ID] = note.get();
  }
  // Registered before the exchange, during which the phone can replace the id a note was sent
  // under.
  for (const auto& entry : remembered) {
    Tavro_Notes* note = entry.second;
    changes.Remap(
        entry.first, [note](const std::string& id) { note->ID = id; }, false);
  }
  return changes.Exchange(connection, kEntity);
}

// Only the ID of each item is used. As in UpdateNotes, the session is ended only after an exchange
// that returned 0.
int CIOSNotes::DeleteNotes(CommonPathParamList& items) {
  CIOSServiceHandle connection;
  int result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
  if (result != 0)
    return result;
  CSyncChanges changes(kDataClass, ios_result::kBadReply);
  for (const auto& item : items)
    changes.Delete(item->ID);
  result = changes.Exchange(connection.Get(), kEntity);
  if (result == 0)
    CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  return result;
}
