// The host-facing file system of an Android phone: folders, file types and information, listings, deletions
// and copies both ways, with JSON text in and out. It holds its device only weakly: once the host released
// the device every operation answers kDeviceGone. A path or name with a NUL answers kBadRequest before anything
// is sent.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include "Ostrana/ITavroFileSystem.h"

class CTavroAndroidDevice;

class CTavroAndroidFileSystem : public ITavroFileSystem {
 public:
  // The app cannot be reached: the transfer layer's "no connection" plus 5000.
  static constexpr int kDeviceGone = 5007;
  // A path or name holds a NUL.
  static constexpr int kBadRequest = 2;
  // A set cancel flag seen between two copies to the computer.
  static constexpr int kCancelled = 1;

  CTavroAndroidFileSystem() = default;
  CTavroAndroidFileSystem(const CTavroAndroidFileSystem&) = delete;
  CTavroAndroidFileSystem& operator=(const CTavroAndroidFileSystem&) = delete;

  void SetDevice(const boost::weak_ptr<CTavroAndroidDevice>& device) { m_pDevice = device; }

  int CreateDir(std::string& parent, std::string& name, std::string& answer) override;
  int GetFileType(std::string& path, Tavro_FileType* type) override;
  int GetFileInfo(std::string& path, std::string& answer) override;
  int GetFileList(std::string& dir, int recursive, std::string& answer) override;
  int DeleteFile(std::string& path) override;
  int CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                       boost::shared_ptr<IProgressCallback> progress) override;
  int CopyFileToLocal(std::string& items, int* cancel, boost::shared_ptr<IProgressCallback> progress) override;

 private:
  boost::weak_ptr<CTavroAndroidDevice> m_pDevice;
};
