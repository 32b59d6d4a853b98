// The host-facing file system of one phone; answers are JSON text.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroCallback.h"
#include "Records/TavroBaseItem.h"

// A pure interface: each call returns an int and takes its strings by reference, with JSON text
// coming back through the answer parameter where there is one. The two copy calls also take a
// cancel flag by pointer and a shared progress callback.
class ITavroFileSystem {
 public:
  virtual int CreateDir(std::string& parent, std::string& name, std::string& answer) = 0;
  virtual int GetFileType(std::string& path, Tavro_FileType* type) = 0;
  virtual int GetFileInfo(std::string& path, std::string& answer) = 0;
  virtual int GetFileList(std::string& dir, int recursive, std::string& answer) = 0;
  virtual int DeleteFile(std::string& path) = 0;
  virtual int CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                               boost::shared_ptr<IProgressCallback> progress) = 0;
  virtual int CopyFileToLocal(std::string& items, int* cancel, boost::shared_ptr<IProgressCallback> progress) = 0;
};
