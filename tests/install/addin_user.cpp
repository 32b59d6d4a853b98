// Built against an installed orlinde.pc: makes and ends an iOS and an Android monitor through the add-in.
#include <cstdio>

#include "Ostrana/ITavroMonitorAddin.h"

int main() {
  for (InstanceType type : {InstanceType_IOS, InstanceType_Android}) {
    ITavroMonitorAddin* monitor = ITavroMonitorAddin::CreateInstance(type);
    if (monitor == nullptr) {
      std::printf("no monitor of type %d\n", static_cast<int>(type));
      return 1;
    }
    ITavroMonitorAddin::DestroyInstance(monitor);
  }
  std::printf("monitors made and ended\n");
  return 0;
}
