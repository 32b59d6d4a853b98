// One attached USB device or Wi-Fi phone. The creator fills the texts before sharing the record; afterwards
// only the adb serial and the serial number change, each under the record's own lock.
#pragma once

#include <mutex>
#include <string>

struct ListResultItem_t;

class USBDevice {
 public:
  // Upper-case hexadecimal without leading zeros ("%X"): vendor 0x0BB4 is "BB4".
  std::string VendorID;
  std::string ProductID;
  std::string Name;        // registry name, empty when it is not ASCII; empty for Wi-Fi phones
  std::string InstanceID;  // location id in "%X", or a new GUID in the N form for a Wi-Fi phone
  std::string WifiIP;      // dotted IPv4 address of a Wi-Fi phone

  std::string GetAdbSerial() const;
  void SetAdbSerial(const std::string& serial);
  std::string GetSerialNumber() const;
  void SetSerialNumber(const std::string& serial);

  // MD5 of InstanceID followed by as many zero bytes as it has characters, as 32 upper-case hex digits.
  std::string GetUniqueDeviceID() const;

 private:
  mutable std::mutex m_mutex;
  std::string m_strAdbSerial;
  std::string m_strSerialNumber;
};

// The record the watcher makes for a USB device.
void FillUSBDevice(const ListResultItem_t& item, USBDevice& device);
