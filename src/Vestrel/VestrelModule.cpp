// The Android library's module object and its edition constants.
#include "Vestrel/VestrelModule.h"

// Defines the module object and the log, and fills the module with the constants of its edition.
// Init chooses between two constant sets by m_nEdition, so the edition has to be stored before the
// first Init call.
CVestrelModule _AtlModuleAndroid;
CLog g_log;

namespace {

struct Edition {
  const char* package;
  const char* activity;
  int secondPort;
  int httpPort;
  int commandPort;
  int firstLocalPort;
  int localHttpPort;
};

constexpr Edition kFirstEdition = {
    "com.zentrova.orlinde", "com.zentrova.orlinde.activity.MainActivity", 22279, 22283, 22281, 22300, 12100};
constexpr Edition kSecondEdition = {
    "com.zentrova.pelmora", "com.zentrova.pelmora.activity.ConnectPCActivity", 22379, 22383, 22381, 21300, 12200};
constexpr int kSecondEditionNumber = 1;

}  // namespace

void CVestrelModule::Init() {
  // Concurrent callers wait here until the fill is done; a later call changes nothing, even if
  // m_nEdition has changed since.
  std::call_once(m_once, [this] {
    const Edition& edition = m_nEdition == kSecondEditionNumber ? kSecondEdition : kFirstEdition;
    m_strPackage = edition.package;
    m_strActivity = edition.activity;
    m_nPhoneSecondPort = edition.secondPort;
    m_nPhoneHttpPort = edition.httpPort;
    m_nPhoneCommandPort = edition.commandPort;
    m_nNextLocalPort = edition.firstLocalPort;
    m_nLocalHttpPort = edition.localHttpPort;
    // Stored last, so a thread that sees IsInit() true also sees the values written above.
    m_bInit = true;
  });
}
