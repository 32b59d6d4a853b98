// The service's certificate: nothing is installed here.
#pragma once

#include "RIZozeviVovov/IUtilityFramework.h"

class Certificate {
 public:
  // Only logs: the user's certificate store is never changed.
  static void InstallIntermediateCertificate(zu::IUtilityFramework& framework) {
    framework.I("InstallIntermediateCertificate: not installed (the service is plain local WebSocket)");
  }
};
