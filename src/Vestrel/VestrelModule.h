// The Android library's module object: the host's working folder, the edition and the constants that depend
// on it, the computer's host name, and the counter of local ports for adb forwards.
// Init and GetNextLocalPort are safe for concurrent use; the texts are written by the monitor's Init before
// any device object exists and only read afterwards.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Log.h"
#include "TavroSettings.h"
#include "TestWait.h"

class CVestrelModule : public CLog {
 public:
  // Fills the edition constants once per process, from the edition stored at that moment.
  void Init();
  bool IsInit() const { return m_bInit; }
  // The next local port; ports are handed out upward and never given back.
  int GetNextLocalPort() { return m_nNextLocalPort++; }
  // A key of section "Tavro" of the application folder's Tavro.ini, or "".
  std::string GetSetting(const char* key) const { return ReadTavroSetting(m_strAppDir, key); }

  std::string m_strAppDir;
  std::string m_strPackage;
  std::string m_strActivity;
  int m_nPhoneSecondPort = 0;
  int m_nPhoneHttpPort = 0;
  int m_nPhoneCommandPort = 0;
  std::atomic<int> m_nNextLocalPort{0};
  std::string m_strHostName;
  std::atomic<int> m_nLocalHttpPort{0};
  std::atomic<int> m_nEdition{0};

 private:
  std::once_flag m_once;
  std::atomic<bool> m_bInit{false};
};

extern CVestrelModule _AtlModuleAndroid;
// The library's logging object; it writes nowhere.
extern CLog g_log;

// TestWaitPercent (TestWait.h) scales the library's pauses, the device lookup's time-out, the companion app's
// command deadline and notification poll, and the window in which a new USB device is looked for in adb's list.
