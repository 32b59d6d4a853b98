// Whole-file reads and writes, existence checks and folders over one open AFC connection of a device.
// The connection stays open when this object goes. External synchronization required.
#pragma once

#include <string>
#include <vector>

#include "MobileDevice/MobileDevice.h"

class CIOSFileSystem {
 public:
  // Result codes of the copies.
  static constexpr int kCopyOpenFailed = 100;
  static constexpr int kCopyNoSource = 101;
  static constexpr int kCopyCreateFailed = 102;
  static constexpr int kCopyShort = 100000;

  explicit CIOSFileSystem(afc_connection* afc) : m_pAfc(afc) {}

  // True when the file information of the path can be read.
  bool FileExist(const std::string& path);
  bool CreateDir(const std::string& path);
  bool DeleteFile(const std::string& path);
  // The whole device file (at most 256 MiB) into data: 0, kCopyNoSource, kCopyOpenFailed or kCopyShort.
  int ReadFile(const std::string& path, std::vector<unsigned char>& data);
  // Creates or replaces the device file: 0, kCopyCreateFailed or kCopyShort (the partial file is removed).
  int WriteFile(const std::string& path, const std::vector<unsigned char>& data);

 private:
  // The size the file information reports; false when there is none.
  bool InterFileSize(const std::string& path, unsigned long long* size);

  afc_connection* m_pAfc;
};
