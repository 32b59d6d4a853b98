// One AFC connection together with the service connection it runs on.
#include "Kelvoro/IOSDevice/AfcChannel.h"

#include "Kelvoro/MobileExportFun.h"

// Ties an AFC connection to the service beneath it and lets several holders share the pair. Open
// owns the service from the call on and invalidates it if AFC does not open. Close ends the
// service but keeps the AFC record, so pointers from Get stay valid until the destructor frees it.
CIOSAfcChannelPtr CIOSAfcChannel::Open(long long service, bool secure) {
  if (service == 0)
    return nullptr;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  afc_connection* afc = nullptr;
  if (fun->AFCConnectionOpen(fun->AMDServiceConnectionGetSocket(service), 0, &afc) != 0 || !afc) {
    fun->AMDServiceConnectionInvalidate(service);
    return nullptr;
  }
  if (secure)
    fun->AFCConnectionSetSecureContext(afc, fun->AMDServiceConnectionGetSecureIOContext(service));
  return CIOSAfcChannelPtr(new CIOSAfcChannel(service, afc));
}

CIOSAfcChannel::~CIOSAfcChannel() {
  Close();
  CMobileExportFun::get_instance()->AFCConnectionClose(m_pAfc);
}

void CIOSAfcChannel::Close() {
  // The exchange hands the service to one caller only, so repeated or simultaneous closes
  // invalidate it once.
  const long long service = m_hService.exchange(0);
  if (service != 0)
    CMobileExportFun::get_instance()->AMDServiceConnectionInvalidate(service);
}

CIOSAfcChannelPtr CIOSAfcSlot::Share() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_pChannel;
}

void CIOSAfcSlot::Reset(CIOSAfcChannelPtr channel) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // After the swap the parameter holds the old channel, which is closed outside the lock so that
    // Share does not wait for it.
    m_pChannel.swap(channel);
  }
  if (channel)
    channel->Close();
}
