// The backup and restore object a device hands out.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroCallback.h"

class ITavroBackup {
 public:
  // Backs the phone up into the folder; wanted (device path -> local name) selects files, null backs up all.
  virtual int Backup(const std::string& folder, boost::shared_ptr<IProgressCallback> progress, int* cancel, void* user,
                     std::map<std::string, std::string>* wanted) = 0;
  virtual int Restore(const std::string& folder, std::string& password, boost::shared_ptr<IProgressCallback> progress,
                      void* user) = 0;
};
