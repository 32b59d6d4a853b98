// The file-system objects of the host's calls: one per device and root, made on first use, kept for the run.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroDevice.h"
#include "Ostrana/ITavroFileSystem.h"

namespace host {

// The device's file system for the root (asked of the device once, the device kept with it); empty when the
// device hands out none.
boost::shared_ptr<ITavroFileSystem> FileSystemFor(const boost::shared_ptr<ITavroDevice>& device,
                                                  const std::string& root);
// Releases every file system (before the monitor goes).
void ReleaseFileSystems();

}  // namespace host
