// The one check of package and activity names before they reach adb, the phone or a file name.
#pragma once

#include <string>

// Segments of letters, digits and "_" joined by ".", e.g. "com.zentrova.orlinde".
bool IsPackageName(const std::string& name);
// A package, "/" and a class: segments of letters, digits, "_" and "$" joined by ".", with an optional leading ".",
// e.g. "com.zentrova.orlinde/.activity.Main$Inner".
bool IsComponentName(const std::string& name);
