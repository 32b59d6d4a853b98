// Starting a program with an argument vector, and telling whether the user runs a program.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace zu {

// Starts `path` with the arguments and the environment ("NAME=value" texts; no shell) in a session and process group
// of its own, with no inherited descriptors beyond 0-2 and default signal handling; 0 with the process id in `pid`,
// or the errno of the failure. The caller reaps children (SIGCHLD ignored).
int SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, pid_t& pid);

// This process's environment with the variables of `set` ("NAME=value") in place of any of the same names.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set);

// True when a process of this user runs the program at `path`: one of the process group `launchedGroup` that has
// not ended (0: none), one whose image is the program (compared by real path), or, when the program is a script,
// its interpreter running that script.
bool IsRunningForUser(const std::string& path, pid_t launchedGroup = 0);

}  // namespace zu
