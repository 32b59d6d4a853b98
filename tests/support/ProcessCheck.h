// Whether a process of a test still runs.
#pragma once

#include <sys/types.h>

// True while the process exists and has not ended (a zombie has ended).
bool ProcessRunning(pid_t pid);
// Waits up to two seconds for the process to end (an orphan's reaper may be slow); true once it has.
bool ProcessEnds(pid_t pid);
