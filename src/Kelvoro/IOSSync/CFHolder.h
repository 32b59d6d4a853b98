// Ownership of a CoreFoundation object of the platform table: released when the holder goes.
#pragma once

#include <memory>

#include "Kelvoro/MobileExportFun.h"

struct CSyncCFRelease {
  void operator()(const void* object) const {
    if (object)
      CMobileExportFun::get_instance()->CFRelease(object);
  }
};
using CSyncCFHolder = std::unique_ptr<const void, CSyncCFRelease>;
