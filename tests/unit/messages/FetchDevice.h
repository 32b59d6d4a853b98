// A device object for the message tests: its file relay and selective backup are scripted, the backup copying
// local files into a new folder of the temporary area as a backup does; every request is recorded.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroCallback.h"

class FetchDevice : public CIOSDevice {
 public:
  FetchDevice() : CIOSDevice(nullptr) {}

  int GetFileReplay(const std::string& sources, const std::string& file) override;
  int GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress) override;

  int relayCode = 3000;
  std::string relayBytes;  // written to the archive path when relayCode is 0
  int backupCode = 2010;
  std::map<std::string, std::string> delivers;  // wanted key -> local file the backup copies

  std::vector<std::string> relaySources;
  std::string relayFile;  // the archive path of the last relay request
  std::vector<std::vector<std::string>> backupKeys;
  std::string backupFolder;  // the folder of the last backup
  TavroProgress backupProgress;
};

// Keeps the lists a device hands over.
class ListKeeper : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string& user) override {
    lists.push_back(json);
    users.push_back(user);
    return 0;
  }
  std::vector<std::string> lists, users;
};
