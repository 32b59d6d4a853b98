// The probe's device object: the library's, except that on request its selective backup copies the wanted files
// from the phone over "com.apple.afc2" (into a new folder of the temporary area, as a backup leaves them), and its
// file relay hands over a prepared archive instead of asking the phone.
#pragma once

#include <map>
#include <string>

#include "Kelvoro/IOSDevice/IOSDevice.h"

class CProbeDevice : public CIOSDevice {
 public:
  explicit CProbeDevice(am_device* device) : CIOSDevice(device) {}

  int GetFileReplay(const std::string& sources, const std::string& file) override;
  int GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress) override;

  bool m_bBackupByAfc2 = false;
  std::string m_strRelayArchive;  // when set, the relay's delivery
};
