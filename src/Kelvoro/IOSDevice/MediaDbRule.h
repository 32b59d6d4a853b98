// When the bundle's blank iTunes database may replace what a phone holds.
#pragma once

#include <string>

namespace zu {

// True only when the phone's file-information answer for its media database says there is none
// (AFC "object not found") or that it is empty; any other answer (busy, time-out, no permission, no
// size given) leaves the phone's file alone. size is the answer's "st_size", -1 when it gave none.
bool NeedsBlankMediaDb(int infoResult, long long size);

// True when the bundle's file is a database the project's own iTunes database reader accepts; why
// says otherwise.
bool BlankMediaDbUsable(const std::string& path, std::string& why);

}  // namespace zu
