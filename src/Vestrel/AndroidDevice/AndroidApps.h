// The install-result table of the app moves, for tests.
#pragma once

#include <string>

// The code a package manager's install output gives: 0 when it says "success", else the code of the first
// failure text it contains, -1 for none.
int AndroidInstallResult(const std::string& output);
