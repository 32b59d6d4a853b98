// Path of the running executable, the one Process Manager fact the libraries use.
#pragma once

#include <string>

// Environment variable that replaces the answer, for test programs that live outside the bundle.
#define CARBON_EXE_PATH_ENV "TAVRO_EXE_PATH"

// Full path of the running executable: $TAVRO_EXE_PATH when set and not empty,
// else the target of /proc/self/exe; empty when neither can be read.
std::string CarbonExecutablePath();
