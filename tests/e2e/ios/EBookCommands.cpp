// Probe commands for the e-book catalogue.
#include "CatalogueCommands.h"

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/EBook/IOSEbook.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

// The probe's e-book catalogue, kept between commands as the device keeps its own.
boost::shared_ptr<CIOSEbook> g_books;
// The device g_books was made for. It is compared by address, so a command for another device
// builds a new catalogue.
CIOSDevice* g_booksDevice = nullptr;

}  // namespace

bool RunEBookCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command != "ebook")
    return false;
  std::string what;
  in >> what;
  // Any ebook command may be the first: the catalogue is built and parsed on demand, and "parsed"
  // appears only when that happens. Otherwise edits from earlier commands are still there, so an
  // add can be followed by a separate sync.
  if (what == "parse" || !g_books || g_booksDevice != &device) {
    g_booksDevice = &device;
    g_books.reset(new CIOSEbook(&device));
    out["parsed"] = g_books->Parse();
  }
  if (what == "add") {
    std::string path;
    in >> path;
    IOSTrackInfo* added = nullptr;
    out["added"] = g_books->AddEBook(path, &added);
    if (added)
      out["book"] = CatalogueTrack(*added);
  } else if (what == "delete") {
    long long id = 0;
    in >> id;
    out["deleted"] = g_books->DeleteEBook(id);
  } else if (what == "sync") {
    // Passed by address as the cancel flag, so a nonzero value is already set when Sync starts.
    int cancel = 0;
    in >> cancel;
    out["synced"] = g_books->Sync(boost::shared_ptr<IProgressCallback>(), &cancel);
  } else if (what != "parse" && what != "list") {
    out["error"] = "unknown ebook command " + what;
  }
  // The books are listed after every subcommand, an unknown one included, so each answer shows the
  // state it left.
  Json::Value books(Json::arrayValue);
  for (const auto& item : g_books->m_mapEBookBySyncID)
    books.append(CatalogueTrack(*item.second));
  out["books"] = books;
  return true;
}
