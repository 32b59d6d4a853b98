// The bundle's blank iTunes database and its placing on a phone that has none. Safe for concurrent use.
#pragma once

#include <string>

class CIOSFileSystem;

namespace zu {
namespace itdb {

// The phone's database path.
constexpr char kPhoneDatabasePath[] = "/iTunes_Control/iTunes/iTunesCDB";
// The bundle resource that is the blank database.
constexpr char kBlankResource[] = "iTunesCDB";

// Places the bundle's blank database when the phone says it has none or an empty one (zu::NeedsBlankMediaDb)
// and the bundle's file is usable (zu::BlankMediaDbUsable), replacing an empty file safely; true when it was
// placed. Every refusal is logged. Shared by the connect-time upload and ParseDB.
bool PlaceBlankDatabase(CIOSFileSystem& files);

}  // namespace itdb
}  // namespace zu
