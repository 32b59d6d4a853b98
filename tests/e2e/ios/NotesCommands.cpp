// Probe commands for the notes and bookmarks operations of the device object.
#include "NotesCommands.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ProbeText.h"

using probe::CListKeeper;
using probe::Parsed;
using probe::Rest;

// Lists, updates and deletes notes, and lists and updates bookmarks, through the device object.
// Each pair of like commands shares a branch, with the command word choosing the call and naming
// its result. Listings come from a CListKeeper, while updates take the JSON left on the stream and
// return a parsed result.
bool RunNotesCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  std::string user = "probe";
  if (command == "notes" || command == "bookmarks") {
    boost::shared_ptr<CListKeeper> keeper(new CListKeeper);
    out[command] =
        command == "notes" ? device.GetNotes(keeper, TavroProgress(), user) : device.GetBookmark(keeper, user);
    out["list"] = keeper->m_list;
  } else if (command == "updatenotes" || command == "updatebookmarks") {
    std::string items = Rest(in), text, result;
    out[command] = command == "updatenotes" ? device.UpdateNotes(items, TavroProgress(), text, result)
                                            : device.UpdateBookmark(items, TavroProgress(), text, result);
    out["result"] = Parsed(result);
  } else if (command == "deletenotes") {
    std::string items = Rest(in);
    // Deleting has no result text, so its code is the whole answer.
    out["deletenotes"] = device.DeleteNotes(items);
  } else {
    return false;
  }
  return true;
}
