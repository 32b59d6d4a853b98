// The iOS version number of a "ProductVersion" text: its first three parts written one after another.
#pragma once

#include <string>

namespace zu {

// "9.3.5" gives 935, "9.3.10" 9310, "10" 1000, "9..3" 930. Text with other characters than digits
// and points, or a number too large for an int, gives 0.
int IOSVersionNumber(const std::string& text);

}  // namespace zu
