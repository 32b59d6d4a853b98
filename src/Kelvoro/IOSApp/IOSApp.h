// The installed apps of one device, read from its installation proxy. External synchronization
// required (the device object's app lock).
#pragma once

#include "Records/TavroDeviceItems.h"

class CIOSDevice;

class CIOSApp {
 public:
  explicit CIOSApp(CIOSDevice* device) : m_pDevice(device) {}

  // Replaces the list with the phone's user apps (with their disk sizes when withSizes is non-zero):
  // 0, or 3000/3001/3002 when the service, the request or an answer fails (the list is then empty).
  int GetAppList(int withSizes);

  Tavro_APPInfoList m_listApp;

 private:
  CIOSDevice* m_pDevice;  // not owned
};
