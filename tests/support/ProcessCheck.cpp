// Process state from /proc/<pid>/stat.
#include "ProcessCheck.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

// Takes a process's state from the letter in its stat record; the waiting function repeats that
// check up to 100 times, 20 ms apart, then decides by one last check.
bool ProcessRunning(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // The command name may itself contain ')', so the search runs from the end: in "7 (a) b) S 1"
    // the state letter stands two past the last ')'.
    size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

bool ProcessEnds(pid_t pid)
{
    for (int i = 0; i < 100 && ProcessRunning(pid); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !ProcessRunning(pid);
}
