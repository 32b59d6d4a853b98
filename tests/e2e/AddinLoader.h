// Loads libOstrana as a host does and reaches its factory by its exported names.
#pragma once

#include "AddinContract.h"

struct AddinFactory {
  ITavroMonitorAddin* (*create)(InstanceType) = nullptr;
  void (*destroy)(ITavroMonitorAddin*) = nullptr;
};

// The factory of the add-in at TAVRO_ADDIN_PATH, loaded once for the process; null members when it fails.
const AddinFactory& Addin();
