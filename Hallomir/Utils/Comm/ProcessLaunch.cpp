// Starting a program with an argument vector, and telling whether the user runs a program.
#include "Utils/Comm/ProcessLaunch.h"

#include "Utils/Descriptor.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

// Starts programs detached from this process and searches /proc for a running one. SpawnDetached
// makes the child the leader of a new session, so its process id is also the group id that a
// caller can later hand to IsRunningForUser. That search resolves the wanted path once, then tests
// each of the user's live processes by group, by image and, for scripts, by command line. Nothing
// is cached between calls, so an answer holds only for the moment of the search.
extern char** environ;

namespace zu {

namespace fs = std::filesystem;

namespace {

constexpr size_t kScriptHeadBytes = 256;         // the "#!" line the kernel reads
constexpr size_t kProcStatBytes = 4096;          // /proc/<pid>/stat
constexpr size_t kProcCmdlineBytes = 16 * 1024;  // the front of /proc/<pid>/cmdline, where a script's path is

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// The pointers borrow the strings' storage, so `texts` must outlive them unchanged. The closing
// null ends the list for posix_spawn; an empty input gives the null alone.
std::vector<char*> InterPointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts)
    pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// What the program at the wanted path is, once per lookup.
struct Wanted {
  fs::path program;                     // real path
  std::optional<fs::path> interpreter;  // a script's, by real path; empty when named through env or not found
  bool script = false;
};

std::optional<Wanted> InterWanted(const std::string& path) {
  std::error_code error;
  Wanted wanted;
  // Links are resolved because /proc/<pid>/exe names the real image; a path that does not exist
  // gives no result.
  wanted.program = fs::canonical(path, error);
  if (error)
    return std::nullopt;
  std::string head;
  // A file that cannot be read is treated like a binary and matched by its image alone.
  if (!ReadSmallFile(AT_FDCWD, wanted.program.string(), kScriptHeadBytes, head) || head.rfind("#!", 0) != 0)
    return wanted;
  wanted.script = true;
  // For "#!/bin/sh -e" start is 2 and end is 9, which cuts out "/bin/sh"; blanks after "#!" are
  // skipped.
  const size_t start = head.find_first_not_of(" \t", 2);
  const size_t end = head.find_first_of(" \t\n", start);
  if (start == std::string::npos)
    return wanted;
  const fs::path interpreter = head.substr(start, end == std::string::npos ? end : end - start);
  // With "#!/usr/bin/env python3" the running image is whatever env finds, not env itself, so the
  // interpreter stays open and the command line decides.
  if (interpreter.filename() != "env") {
    const fs::path real = fs::canonical(interpreter, error);
    if (!error)
      wanted.interpreter = real;
  }
  return wanted;
}

// The script an interpreter runs: the first word after the program name that is not an option, from the process's
// working folder.
bool InterRunsScript(const fs::path& proc, const fs::path& script) {
  std::string cmdline;
  if (!ReadSmallFile(AT_FDCWD, (proc / "cmdline").string(), kProcCmdlineBytes, cmdline))
    return false;
  // Words are separated by null bytes. In "python3\0-u\0run.py\0" the search starts at the null at
  // 7, skips "-u", and takes "run.py" after the null at 10.
  size_t at = cmdline.find('\0');
  while (at != std::string::npos && at + 1 < cmdline.size()) {
    const size_t end = cmdline.find('\0', at + 1);
    const std::string word = cmdline.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    at = end;
    if (word.empty() || word[0] == '-')
      continue;
    std::error_code error;
    const fs::path cwd = fs::read_symlink(proc / "cwd", error);
    if (error)
      return false;
    // An absolute word replaces cwd in the join, so both relative and absolute script paths
    // resolve here.
    const fs::path real = fs::canonical(cwd / word, error);
    return !error && real == script;
  }
  return false;
}

}  // namespace

int SpawnDetached(const std::string& path, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, pid_t& pid) {
  // By convention the program's own path comes first, as argv[0].
  std::vector<std::string> words{path};
  words.insert(words.end(), arguments.begin(), arguments.end());
  const std::vector<char*> argv = InterPointers(words);
  const std::vector<char*> envp = InterPointers(environment);
  SpawnSetup setup;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the signal mask survive an exec; without this reset the program would
  // inherit the caller's ignored SIGCHLD.
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  // The signal sets above take effect only through their flags. SETSID makes the child's id its
  // group id, on which the launchedGroup test relies.
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // posix_spawn returns the error number itself, so the result is passed on without reading errno.
  return posix_spawn(&pid, path.c_str(), &setup.actions, &setup.attr, argv.data(), envp.data());
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& set) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    const std::string text(*entry);
    const size_t equals = text.find('=');
    bool replaced = false;
    // The comparison includes the '=': "HALLOMIR_PORT=1" has it at 13, so 14 characters must match
    // and a longer name with the same beginning is kept. Entries without '=' are kept too.
    for (const std::string& variable : set)
      replaced = replaced || (equals != std::string::npos && variable.compare(0, equals + 1, text, 0, equals + 1) == 0);
    if (!replaced)
      environment.push_back(text);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  return environment;
}

bool IsRunningForUser(const std::string& path, pid_t launchedGroup) {
  const std::optional<Wanted> wanted = InterWanted(path);
  // Signal 0 sends nothing and only asks whether the group exists. A live group is worth the
  // search even when the path cannot be resolved.
  if (!wanted && (launchedGroup <= 0 || kill(-launchedGroup, 0) != 0))
    return false;  // nothing to look for
  const uid_t uid = getuid();
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || name == std::to_string(getpid()))
      continue;
    struct stat st {};
    std::string statLine;
    // A process may end between the listing and these reads; a failure just passes over it.
    if (stat(entry.path().c_str(), &st) != 0 || st.st_uid != uid ||
        !ReadSmallFile(AT_FDCWD, (entry.path() / "stat").string(), kProcStatBytes, statLine))
      continue;
    // "pid (name) state ppid pgrp ...": the name may hold anything, so count from its closing bracket.
    const size_t close = statLine.rfind(')');
    char state = 0;
    long ppid = 0, group = 0;
    if (close == std::string::npos ||
        std::sscanf(statLine.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &group) != 3 || state == 'Z' ||
        state == 'X')
      continue;  // ended, not yet reaped
    // Tested before the path, so a launched program counts even when its file has since gone.
    if (launchedGroup > 0 && group == launchedGroup)
      return true;
    if (!wanted)
      continue;
    std::error_code linkError;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", linkError);
    if (linkError)
      continue;
    if (exe == wanted->program)
      return true;
    // The cheap image test comes first; the command line is read only for a fitting interpreter,
    // or for every image when the interpreter is unknown.
    if (wanted->script && (!wanted->interpreter || exe == *wanted->interpreter) &&
        InterRunsScript(entry.path(), wanted->program))
      return true;
  }
  return false;
}

}  // namespace zu
