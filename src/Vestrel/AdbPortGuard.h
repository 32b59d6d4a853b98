// The adb port guard: keeps the adb server port of ExecuteADBCommand for the system's own server. Each pass
// finds the process listening on that port of 127.0.0.1; nobody listening makes the adb client start the
// own server, a listener that does not answer the identity word is ended with SIGKILL when it is a process of
// this user other than this one. Stateless apart from its caller's stop flag.
#pragma once

#include <atomic>
#include <functional>
#include <string>

// Pauses after a pass without a listener and after any other pass.
constexpr int kAdbGuardIdleMs = 500;
constexpr int kAdbGuardWatchMs = 100;

// What one pass found and did.
struct AdbGuardPass {
  int listener = 0;         // process id of the listener, 0 when nobody listens
  bool identified = false;  // the listener answered the identity word
  bool ended = false;       // the listener was sent SIGKILL
  bool started = false;     // nobody listened, and after the start of the own server somebody does
};

// The process that listens on the TCP port of 127.0.0.1 (the wildcard and IPv6 do not count), read from the
// calling thread's network namespace: a holder other than this process when there is one, this process when
// only it holds the socket, 0 when nobody listens there or no holder can be seen.
int FindLoopbackListener(int port);

// Other-adb mode: "UseOtherAdb" of Tavro.ini in the folder is an integer other than 0. A missing or unreadable
// file, a missing key and a value that is no integer count as 0.
bool ReadUseOtherAdb(const std::string& appDir);

// Makes passes until stop is set (seen before each pass), or one pass in other-adb mode; onPass, when set,
// sees each pass after it acted and before its pause.
void RunAdbPortGuard(const std::atomic<bool>& stop, bool otherAdb,
                     const std::function<void(const AdbGuardPass&)>& onPass = {});
