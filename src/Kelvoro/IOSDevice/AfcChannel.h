// One AFC connection together with the service connection it runs on; closing closes both.
// External synchronization required.
#pragma once

#include "MobileDevice/MobileDevice.h"

class CIOSAfcChannel {
 public:
  CIOSAfcChannel() = default;
  ~CIOSAfcChannel() { Close(); }
  CIOSAfcChannel(const CIOSAfcChannel&) = delete;
  CIOSAfcChannel& operator=(const CIOSAfcChannel&) = delete;

  // Takes over a started service and opens AFC on it; on failure the service is closed. Secure
  // connections get the service's I/O context.
  bool Open(long long service, bool secure);
  void Close();
  afc_connection* Get() const { return m_pAfc; }

 private:
  long long m_hService = 0;
  afc_connection* m_pAfc = nullptr;
};
