// The add-in's factory: hands the host an iOS or an Android monitor and takes it back.
#include "Ostrana/ITavroMonitorAddin.h"

#include "Kelvoro/Kelvoro.h"
#include "Vestrel/TavroVestrel.h"

ITavroMonitorAddin* ITavroMonitorAddin::CreateInstance(InstanceType type) {
  switch (type) {
    case InstanceType_IOS:
      return new CKelvoro();
    case InstanceType_Android:
      return new CTavroVestrel();
  }
  return nullptr;
}

void ITavroMonitorAddin::DestroyInstance(ITavroMonitorAddin* monitor) { delete monitor; }
