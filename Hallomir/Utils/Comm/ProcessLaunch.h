// Starting a program with an argument vector, and telling whether the user runs a program.
#pragma once

#include <string>
#include <vector>

namespace zu {

// Starts `path` with the arguments (no shell), no inherited descriptors beyond 0-2 and default signal handling;
// 0 or the errno of the failure. The caller reaps children (SIGCHLD ignored).
int SpawnDetached(const std::string& path, const std::vector<std::string>& arguments);

// True when a process of this user runs the program at `path` (compared by real path).
bool IsRunningForUser(const std::string& path);

}  // namespace zu
