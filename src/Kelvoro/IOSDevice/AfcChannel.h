// One AFC connection together with the service connection it runs on, shared by every request that
// uses it. Closing ends the service at once, so requests in flight and later ones fail; the connection
// record itself is freed when the last holder lets go. Safe for concurrent use.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "MobileDevice/MobileDevice.h"

class CIOSAfcChannel;
typedef std::shared_ptr<CIOSAfcChannel> CIOSAfcChannelPtr;

class CIOSAfcChannel {
 public:
  // Takes over a started service and opens AFC on it; null (the service closed) when that fails.
  // Secure connections get the service's I/O context.
  static CIOSAfcChannelPtr Open(long long service, bool secure);
  ~CIOSAfcChannel();
  CIOSAfcChannel(const CIOSAfcChannel&) = delete;
  CIOSAfcChannel& operator=(const CIOSAfcChannel&) = delete;

  void Close();
  bool IsClosed() const { return m_hService.load() == 0; }
  // Valid for as long as the caller holds the channel.
  afc_connection* Get() const { return m_pAfc; }

 private:
  CIOSAfcChannel(long long service, afc_connection* afc) : m_hService(service), m_pAfc(afc) {}

  std::atomic<long long> m_hService;
  afc_connection* const m_pAfc;
};

// The device's place for one of its own channels (media or root): requests take a share, a
// disconnect or a new connect replaces it. Safe for concurrent use.
class CIOSAfcSlot {
 public:
  CIOSAfcChannelPtr Share() const;
  // Puts the channel in (null empties the slot) and closes the one it held.
  void Reset(CIOSAfcChannelPtr channel = CIOSAfcChannelPtr());
  bool IsOpen() const { return static_cast<bool>(Share()); }

 private:
  mutable std::mutex m_mutex;
  CIOSAfcChannelPtr m_pChannel;
};
