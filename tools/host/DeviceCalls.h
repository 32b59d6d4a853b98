// Device operations by name, with their arguments taken from a JSON object.
#pragma once

#include <string>

#include "Ostrana/ITavroDevice.h"

namespace host {

// Runs the named operation on the device and prints {"call":name,"code":...,"result":...}; an unknown
// name or arguments that are not a JSON object print an "error" instead.
void RunDeviceCall(ITavroDevice& device, const std::string& name, const std::string& jsonArgs);

}  // namespace host
