// Notes module: the read of a NoteStore.sqlite copy (notes outside folders of type 1, their bodies and drawings).
#include <map>

#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/DatabaseParse/Notes/IOSNotes.h"
#include "Kelvoro/DatabaseParse/Notes/NoteBody.h"
#include "WriteLog.h"

namespace {

using zu::db::RowInteger;
using zu::db::RowReal;
using zu::db::RowText;

// The left part yields each note's data and the right part one row per object that refers to it,
// so a note with three drawings comes back at least three times with the same body. LoadDB reads
// the columns by position: four from c, then znote, zidentifier and ztypeuti from d.
const char kNotesSql[] =
    "select * from (select a.ZNOTE, b.ZCREATIONDATE, b.ZMODIFICATIONDATE1,a.ZDATA from ZICNOTEDATA AS a, "
    "ZICCLOUDSYNCINGOBJECT AS b WHERE b.ZNOTEDATA = a.Z_PK and a.znote in (select  znote from ZICNOTEDATA where z_pk "
    "in (select znotedata from ZICCLOUDSYNCINGOBJECT where zfolder in (select z_pk from ZICCLOUDSYNCINGOBJECT where "
    "zfoldertype != 1)))) as c left join (select a.znote, b.zidentifier, b.ztypeuti from ZICNOTEDATA AS a left join "
    "ZICCLOUDSYNCINGOBJECT AS b ON b.ZNOTE = a.ZNOTE) as d on c.znote = d.znote ORDER BY c.ZMODIFICATIONDATE1;";
const char kDrawingType[] = "com.apple.drawing";
const char kPictureSuffix[] = ".jpg";

}  // namespace

bool CIOSNotes::LoadDB(const std::string& path, Tavro_NotesList& notes, std::map<std::string, std::string>& files) {
  CWriteLog::Get()->WriteIOSLog("LoadDB begin");
  CSqliteDb db;
  if (!path.empty())
    db.OpenReadOnly(path.c_str());
  CSqliteOperator rows(db);
  rows.PrepareSQL(kNotesSql);
  // Finds the note already made for a key, so repeated rows add only their drawings.
  std::map<long long, boost::shared_ptr<Tavro_Notes>> byKey;
  const size_t before = notes.size();
  while (rows.Next()) {
    RowInteger(rows);  // ZNOTE of the note data; the key is the join's
    const double created = RowReal(rows);
    const double modified = RowReal(rows);
    CSqliteOperator::tagBlob body;
    rows >> body;
    const long long key = RowInteger(rows);
    const std::string identifier = RowText(rows);
    const std::string type = RowText(rows);
    // Tested before byKey is touched, so a row without a body leaves no null entry there.
    if (body.size <= 0)
      continue;
    boost::shared_ptr<Tavro_Notes>& note = byKey[key];
    if (!note) {
      note.reset(new Tavro_Notes);
      // A body that cannot be decoded leaves Content empty, and the note is still listed.
      CNoteBody::Decode(body.data.get(), static_cast<size_t>(body.size), note->Content);
      note->ID = std::to_string(key);
      note->CreateTime = InterTimeText(created);
      note->ModifyTime = InterTimeText(modified);
      notes.push_back(note);
    }
    if (type == kDrawingType)
      note->Image.push_back(files[identifier + kPictureSuffix]);  // the identifier names nothing on disk
  }
  const bool read = !zu::db::ReadFailed(rows, "notes");
  // New notes were appended at the end, so cutting back to the old length removes just those;
  // files keeps the entries added meanwhile.
  if (!read)
    notes.resize(before);
  CWriteLog::Get()->WriteIOSLog("LoadDB end");
  return read;
}
