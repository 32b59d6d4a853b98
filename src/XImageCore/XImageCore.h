// The image core's picture conversion. Stateless: any thread may call it at any time.
#pragma once

#include <string>

// Reads the picture at source (in the format its extension names, else in the one its content shows) and
// writes it to destination in the format the destination's extension names. A picture already in that
// format is copied byte for byte. False when the source cannot be read or decoded, or the destination's
// format cannot be written or the file cannot be made; no partial destination is left then.
bool ImageCore_ConvertPic(const std::string& source, const std::string& destination);
