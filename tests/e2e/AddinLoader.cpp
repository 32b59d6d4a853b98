// Loads libOstrana as a host does.
#include "AddinLoader.h"

#include <dlfcn.h>

const AddinFactory& Addin() {
  // Built once, on the first call, even with several threads. The library is never closed, so the
  // function pointers stay usable until the process ends.
  static const AddinFactory factory = [] {
    AddinFactory f;
    void* library = dlopen(TAVRO_ADDIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library != nullptr) {
      f.create = reinterpret_cast<decltype(f.create)>(
          dlsym(library, "_ZN18ITavroMonitorAddin14CreateInstanceE12InstanceType"));
      f.destroy = reinterpret_cast<decltype(f.destroy)>(dlsym(library, "_ZN18ITavroMonitorAddin15DestroyInstanceEPS_"));
    }
    return f;
  }();
  return factory;
}
