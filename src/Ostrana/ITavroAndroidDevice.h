// The Android device's interface: the device interface's operations, then four of its own in this slot
// order. The host reaches them on a device whose platform is Android.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroDevice.h"

class ITavroAndroidDevice : public ITavroDevice {
 public:
  virtual int GetDeviceIdentify(std::string& id) = 0;  // 85
  virtual int UnInit() = 0;                            // 86
  // Starts the activity component ("package/activity") on the phone; 0 whatever the phone answers.
  virtual int StartApp(std::string& component) = 0;                                    // 87
  virtual int RegisterAutoNotifyEvent(boost::shared_ptr<ITavroDeviceEvent> sink) = 0;  // 88
};
