// The device's answer to a MobileSync sync request: which kind of sync it offers.
#pragma once

enum DeviceSyncType {
  DeviceSyncType_None = 0,  // the answer names none of the kinds below
  DeviceSyncType_Fast = 1,
  DeviceSyncType_Slow = 2,
  DeviceSyncType_Reset = 3,
};
