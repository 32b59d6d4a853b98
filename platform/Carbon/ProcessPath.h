// Paths of the running executable and of the library that holds this code, the Process Manager facts the
// libraries use.
#pragma once

#include <string>

// Environment variable that replaces the executable's path, for test programs that live outside the bundle.
#define CARBON_EXE_PATH_ENV "TAVRO_EXE_PATH"

// Full path of the running executable: $TAVRO_EXE_PATH when set and not empty,
// else the target of /proc/self/exe; empty when neither can be read.
std::string CarbonExecutablePath();
// True when $TAVRO_EXE_PATH is set and not empty.
bool CarbonExecutablePathOverridden();
// Real path of the shared library (or executable) this code was linked into, through dladdr; empty when unknown.
std::string CarbonLibraryPath();
