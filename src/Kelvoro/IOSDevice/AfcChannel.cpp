// One AFC connection together with the service connection it runs on.
#include "Kelvoro/IOSDevice/AfcChannel.h"

#include "Kelvoro/MobileExportFun.h"

bool CIOSAfcChannel::Open(long long service, bool secure) {
  Close();
  if (service == 0)
    return false;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  m_hService = service;
  afc_connection* afc = nullptr;
  if (fun->AFCConnectionOpen(fun->AMDServiceConnectionGetSocket(service), 0, &afc) != 0 || !afc) {
    Close();
    return false;
  }
  m_pAfc = afc;
  if (secure)
    fun->AFCConnectionSetSecureContext(afc, fun->AMDServiceConnectionGetSecureIOContext(service));
  return true;
}

void CIOSAfcChannel::Close() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  if (m_pAfc) {
    fun->AFCConnectionClose(m_pAfc);
    m_pAfc = nullptr;
  }
  if (m_hService != 0) {
    fun->AMDServiceConnectionInvalidate(m_hService);
    m_hService = 0;
  }
}
