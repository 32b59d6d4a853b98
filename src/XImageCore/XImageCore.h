// Picture conversion of the image core, as far as the iOS library needs it.
#pragma once

#include <string>

// Converts the picture at source into the type named by the destination's extension. Pictures whose
// type (by extension, compared without case) is already the destination's are copied. True on success;
// false when the source cannot be read or the conversion between the two types is not available.
bool ImageCore_ConvertPic(const std::string& source, const std::string& destination);
