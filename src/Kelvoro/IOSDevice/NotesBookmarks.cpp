// Device object: the notes and bookmarks operations over their MobileSync modules, and the notes database road
// of phones whose MobileSync gives no notes.
#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Bookmark/IOSBookmark.h"
#include "Kelvoro/DatabaseParse/Notes/IOSNotes.h"
#include "Kelvoro/IOSDevice/BackupFetch.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "WriteLog.h"
#include "filesystem/scoped_tmp.h"

namespace {

// Reads and writes bookmarks and notes through module objects made anew for each call, with JSON
// on the host's side. Reads hand their list to the callback and return a code; updates parse the
// request first, so bad JSON stops them before a module is made. GetNotes has a second source:
// when the first parse yields no notes on a new enough phone, it fetches the database by backup
// and loads that.
const char kNoteStore[] = "NoteStore.sqlite";
// Phones from this version integer on keep their notes in NoteStore.sqlite.
constexpr int kNoteStoreVersion = 1100;

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

}  // namespace

int CIOSDevice::GetBookmark(TavroListCallback list, std::string& user) {
  CIOSBookmark module(this);
  const int result = module.Parse(true);
  // The list goes out whatever Parse returned, so the host gets a callback even when the result
  // code reports a failure.
  if (list) {
    Tavro_BookMarkList bookmarks;
    for (const auto& entry : module.m_mapBookmarks) {
      // Entries without an address are held back from the host.
      if (!entry.second->WebSite.empty())
        bookmarks.push_back(entry.second);
    }
    std::string json = "[]";
    CJsonConvert::JsonConvert(bookmarks, json);
    list->OnGetInfoList(json, user);
  }
  return result;
}

int CIOSDevice::UpdateBookmark(std::string& items, TavroProgress, std::string&, std::string& result) {
  Tavro_BookMarkList bookmarks;
  if (!CJsonConvert::JsonConvert(items, bookmarks, Tavro_OperationType_None))
    return ios_result::kBadJson;
  CIOSBookmark module(this);
  int code = module.Parse(true);
  if (code != 0)
    return code;  // no write without the phone's tree
  code = module.UpdateBookmark(bookmarks);
  // The same list that went into the update is written back as the result, including whatever the
  // module changed in it.
  if (code == 0)
    CJsonConvert::JsonConvert(bookmarks, result);
  return code;
}

int CIOSDevice::GetNotes(TavroListCallback list, TavroProgress progress, std::string& user) {
  InterLog("GetNotes begin");
  CIOSNotes module(this);
  int result = module.Parse(true);
  CBackupFetch backup({kNoteStore});
  // Both conditions must hold: version 1099 with no notes keeps the first result, and so does 1100
  // with at least one note.
  if (module.m_listNotes.empty() && OSVersion() >= kNoteStoreVersion) {
    InterLog("GetNotes new begin");
    const int code = GetFilByBackup(backup.Files(), progress);
    if (!CBackupFetch::Succeeded(code)) {
      InterLog("GetNotes new fail");
      return code;
    }
    InterLog("GetNotes new success");
    const std::string copy = backup.Path(kNoteStore);
    // From here the database load decides the result, replacing the code of the first parse.
    result = module.LoadDB(copy, module.m_listNotes, backup.Files()) ? 0 : ios_result::kFileFailed;
    InterLog("GetNotes new end");
    // The drawings' pictures are handed to the host and stay; the database copy goes.
    for (const auto& note : module.m_listNotes) {
      for (const std::string& picture : note->Image) {
        if (!picture.empty())
          backup.Keep();
      }
    }
    // The copy is removed before the result is checked, so a failed load does not leave it behind.
    zu::filesystem::remove_tmp_file(copy);
    if (result != 0)
      return result;
  }
  if (list) {
    std::string json = "[]";
    CJsonConvert::JsonConvert(module.m_listNotes, json);
    list->OnGetInfoList(json, user);
  }
  InterLog("GetNotes end");
  return result;
}

int CIOSDevice::UpdateNotes(std::string& items, TavroProgress, std::string&, std::string& result) {
  Tavro_NotesList notes;
  if (!CJsonConvert::JsonConvert(items, notes))
    return ios_result::kBadJson;
  CIOSNotes module(this);
  const int code = module.UpdateNotes(notes);
  if (code == 0)
    CJsonConvert::JsonConvert(notes, result);
  return code;
}

int CIOSDevice::DeleteNotes(std::string& items) {
  CommonPathParamList paths;
  if (!CJsonConvert::JsonConvert(items, paths))
    return ios_result::kBadJson;
  CIOSNotes module(this);
  return module.DeleteNotes(paths);
}
