// The probe's device object: the library's, except that on request its file relay hands over a prepared archive
// instead of asking the phone.
#pragma once

#include <string>

#include "Kelvoro/IOSDevice/IOSDevice.h"

class CProbeDevice : public CIOSDevice {
 public:
  explicit CProbeDevice(am_device* device) : CIOSDevice(device) {}

  int GetFileReplay(const std::string& sources, const std::string& file) override;
  std::string m_strRelayArchive;  // when set, the relay's delivery
};
