// The monitor interface the host holds, its factory, and the host's event interfaces.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "TavroExport.h"

class ITavroDevice;

// Argument of ITavroMonitorAddin::CreateInstance.
enum InstanceType : int {
  InstanceType_IOS = 0,
  InstanceType_Android = 1,
};

// What NotifyDeviceChange reports.
enum Tavro_DeviceChange : int {
  Tavro_DeviceChange_Attached = 1,
  Tavro_DeviceChange_Detached = 2,
};

// Implemented by the host; called on a monitor thread, never on the thread that called into the monitor.
class ITavroDeviceEvent {
 public:
  virtual int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) = 0;
};

// Implemented by the host; the monitors keep it and call nothing on it.
class ITavroMonitorEvent {};

// Implemented by the host; the monitors and the devices keep it and call nothing on it.
class INetAccessEvent {};

// Decrypts one block of a backup file: bytes, length, the file's key data, the caller's context, an int
// the monitor sets to 0 before each call. Returns a malloc'ed block of the same length, or null to stop.
typedef unsigned char* (*TavroDecryptFunc)(unsigned char* block, int length, std::string& key, void* context,
                                           int& flag);

// The monitor. The eight slots keep this order: the host calls them by position.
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

  // A new monitor for type 0 (iOS) or 1 (Android), neither initialised nor listening; null for any other.
  TAVRO_EXPORT static ITavroMonitorAddin* CreateInstance(InstanceType type);
  // Stops and destroys a monitor made by CreateInstance; null does nothing.
  TAVRO_EXPORT static void DestroyInstance(ITavroMonitorAddin* monitor);

 protected:
  // After the eight slots, so that DestroyInstance reaches the concrete class.
  virtual ~ITavroMonitorAddin() = default;
};
