// The host-facing file system of one iPhone root ("USER", "SYSTEM" or an app's container); answers are JSON.
// Paths are phone paths below the root; a path with a ".." part or one that is not UTF-8 is refused. It holds
// its device only weakly: once the device is released or disconnected, or its AFC connection was cut, every
// operation answers kNoRoot. A request list that is not JSON, and a path or name with a NUL, answer kBadRequest
// before anything is sent. One call at a time per object.
#pragma once

#include <memory>
#include <string>

#include <boost/weak_ptr.hpp>

#include "Kelvoro/IOSDevice/AfcChannel.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Ostrana/ITavroFileSystem.h"

class CIOSDevice;

class CTavroIOSFileSystem : public ITavroFileSystem {
 public:
  // Result codes beyond the copy codes.
  static constexpr int kFailed = -1;
  static constexpr int kBadRequest = 2;  // a request list that is not JSON, a NUL in a path or name
  static constexpr int kTooMany = 9;     // a listing that passed its bound of entries
  static constexpr int kMissing = 101;
  static constexpr int kNoRoot = 3000;
  static constexpr int kNoSpace = 6002;

  CTavroIOSFileSystem() = default;
  CTavroIOSFileSystem(const CTavroIOSFileSystem&) = delete;
  CTavroIOSFileSystem& operator=(const CTavroIOSFileSystem&) = delete;

  // Opens an app container's channel (kept for the object's life); without one every operation answers kNoRoot.
  void SetDevice(const std::string& root, const boost::weak_ptr<CIOSDevice>& device);

  int CreateDir(std::string& parent, std::string& name, std::string& answer) override;
  int GetFileType(std::string& path, Tavro_FileType* type) override;
  int GetFileInfo(std::string& path, std::string& answer) override;
  int GetFileList(std::string& dir, int recursive, std::string& answer) override;
  int DeleteFile(std::string& path) override;
  int CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                       boost::shared_ptr<IProgressCallback> progress) override;
  int CopyFileToLocal(std::string& items, int* cancel, boost::shared_ptr<IProgressCallback> progress) override;

 private:
  // The file system of the root for one call (it holds the channel until it goes), or null. The device's
  // own channels ("USER", "SYSTEM") are asked for on every call, since a connect opens new ones.
  std::unique_ptr<CIOSFileSystem> InterFiles();
  // The path's information when the path stays below the root and can be read.
  static bool InterReadInfo(CIOSFileSystem& files, const std::string& path, Tavro_FileInfo& info);
  // The failure's code, or kNoRoot once the connection it ran on was cut.
  static int InterAnswer(CIOSFileSystem& files, int code);

  boost::weak_ptr<CIOSDevice> m_pDevice;
  std::string m_strRoot;
  bool m_bDeviceRoot = false;
  CIOSAfcChannelPtr m_pContainer;  // an app container's own channel
  double m_dTimeOffset = 0.0;
};
