// The host-facing file system of one iPhone root ("USER", "SYSTEM" or an app's container); answers are JSON.
// Paths are phone paths below the root; a path with a ".." part is refused. One call at a time per object.
#pragma once

#include <memory>
#include <string>

#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Ostrana/ITavroFileSystem.h"

class CIOSDevice;

class CTavroIOSFileSystem : public ITavroFileSystem {
 public:
  // Result codes beyond the copy codes.
  static constexpr int kFailed = -1;
  static constexpr int kMissing = 101;
  static constexpr int kNoRoot = 3000;
  static constexpr int kNoSpace = 6002;

  CTavroIOSFileSystem() = default;
  // Gives an app container's connection and channel back to the device.
  ~CTavroIOSFileSystem();
  CTavroIOSFileSystem(const CTavroIOSFileSystem&) = delete;
  CTavroIOSFileSystem& operator=(const CTavroIOSFileSystem&) = delete;

  // Opens the root's connection; without one every operation answers kNoRoot. The device must outlive this object.
  void SetDevice(const std::string& root, CIOSDevice* device);

  int CreateDir(std::string& parent, std::string& name, std::string& answer) override;
  int GetFileType(std::string& path, Tavro_FileType* type) override;
  int GetFileInfo(std::string& path, std::string& answer) override;
  int GetFileList(std::string& dir, int recursive, std::string& answer) override;
  int DeleteFile(std::string& path) override;
  int CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                       boost::shared_ptr<IProgressCallback> progress) override;
  int CopyFileToLocal(std::string& items, int* cancel, boost::shared_ptr<IProgressCallback> progress) override;

 private:
  // Takes the root's connection from the device; a new one gets a new file system.
  void InterOpen();
  // The file system of the root's connection, or null. The device's own connections ("USER", "SYSTEM")
  // are asked for on every call, since a disconnect closes them and a connect opens new ones.
  CIOSFileSystem* InterFiles();
  // The path's information when the path stays below the root and can be read.
  bool InterReadInfo(const std::string& path, Tavro_FileInfo& info);

  CIOSDevice* m_pDevice = nullptr;
  std::string m_strRoot;
  bool m_bDeviceRoot = false;
  afc_connection* m_pAfc = nullptr;  // a container's is given back to the device on release
  std::unique_ptr<CIOSFileSystem> m_pFileSystem;
};
