// The test host's own copy of the add-in contract: the monitor's slots, the factory's argument and
// the host's device sink, as a host built apart from the libraries declares them.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

class ITavroDevice;

enum InstanceType : int { InstanceType_IOS = 0, InstanceType_Android = 1 };
enum Tavro_DeviceChange : int { Tavro_DeviceChange_Attached = 1, Tavro_DeviceChange_Detached = 2 };

class ITavroDeviceEvent {
 public:
  virtual int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) = 0;
};
class ITavroMonitorEvent {};
class INetAccessEvent {};

typedef unsigned char* (*TavroDecryptFunc)(unsigned char*, int, std::string&, void*, int&);

class ITavroMonitorAddin {
 public:
  virtual int Init(int edition, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) = 0;
  virtual void UnInit() = 0;
  virtual int StartListen() = 0;
  virtual int MonitorInvoke(std::string& request, std::string& result) = 0;
  virtual int RegisterMonitorEvent(boost::shared_ptr<ITavroMonitorEvent> sink) = 0;
  virtual int RegisterSpecialNetAccess(boost::shared_ptr<INetAccessEvent> sink) = 0;
  virtual void GetDataFromPlist(std::string& plistPath, std::string& keyBag, std::string& manifestKey) = 0;
  virtual void DecryptDataFromBackupDB(std::string& backupDir, TavroDecryptFunc& decrypt, void* context) = 0;

 protected:
  virtual ~ITavroMonitorAddin() = default;
};
