// Media properties read from a private copy of a local file named "test." + its extension, so that the media
// library sees a plain ASCII name. Safe for concurrent use.
#pragma once

#include <string>

#include "XMediaCore/XMediaCore.h"

namespace zu {
namespace media {

// Copies the regular file to "test." + ext in a new private temporary folder, reads the copy's properties and
// removes the folder again. False when the file could not be copied or its reading ran past its memory or time
// bound (such a file fails alone); otherwise *read tells whether the media core read the copy (info is filled only
// then).
bool ReadPropertiesOfCopy(const std::string& source, const std::string& ext, bool* read, MediaCore_MediaInfo& info);

}  // namespace media
}  // namespace zu
