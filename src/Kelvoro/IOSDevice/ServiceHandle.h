// A started service connection owned for one call: invalidated when the holder goes.
#pragma once

#include "Kelvoro/IOSDevice/IOSDevice.h"

class CIOSServiceHandle {
 public:
  CIOSServiceHandle() = default;
  ~CIOSServiceHandle() { CIOSDevice::SecureCloseService(m_hService); }
  CIOSServiceHandle(const CIOSServiceHandle&) = delete;
  CIOSServiceHandle& operator=(const CIOSServiceHandle&) = delete;

  // Starts the named service of the device; false leaves the holder empty.
  bool Start(CIOSDevice& device, const std::string& name) { return device.SecureStartService(name, &m_hService); }
  long long Get() const { return m_hService; }
  // Where a starter writes the connection (the holder must be empty).
  long long* Put() { return &m_hService; }

 private:
  long long m_hService = 0;
};
