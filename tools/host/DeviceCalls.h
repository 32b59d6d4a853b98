// Device operations by name, with their arguments taken from a JSON object.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroDevice.h"

namespace host {

// The help text of every device operation, each with the members of its JSON argument.
std::string DeviceCallsHelp();
// False, with one line naming the call in error, for an unknown name or an argument that is not a JSON
// object of the call's members (numbers where it takes numbers).
bool CheckDeviceCall(const std::string& name, const std::string& jsonArgs, std::string& error);
// Runs the named operation on the device and prints {"call":name,"code":...,"result":...} (with "error" and
// "log" when the code is not 0); a call that CheckDeviceCall refuses prints an "error" instead. True when
// the operation answered 0.
bool RunDeviceCall(const boost::shared_ptr<ITavroDevice>& device, const std::string& name, const std::string& jsonArgs);

}  // namespace host
