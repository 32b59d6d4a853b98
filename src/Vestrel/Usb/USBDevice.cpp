// USB device records and their device ids.
#include "Vestrel/Usb/USBDevice.h"

#include <cstdio>
#include <vector>

#include "TextUtility.h"
#include "Vestrel/Usb/DeviceRegistry.h"
#include "crypto/md5.h"

namespace {

// Turns one listed USB item into a device record and derives the record's id. FillUSBDevice writes
// the numeric ids as hexadecimal text, and GetUniqueDeviceID hashes the InstanceID text, so the
// record has to be filled before its id is asked for. The two serials pass through accessors that
// hold the record's mutex; the other texts are used without it.
std::string InterHex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "%X", value);
  return text;
}

}  // namespace

std::string USBDevice::GetAdbSerial() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_strAdbSerial;
}

void USBDevice::SetAdbSerial(const std::string& serial) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_strAdbSerial = serial;
}

std::string USBDevice::GetSerialNumber() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_strSerialNumber;
}

void USBDevice::SetSerialNumber(const std::string& serial) {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_strSerialNumber = serial;
}

std::string USBDevice::GetUniqueDeviceID() const {
  std::vector<unsigned char> input(InstanceID.begin(), InstanceID.end());
  // Doubling the length appends the zero bytes: an InstanceID of "1A2B" is hashed as 8 bytes, its
  // 4 characters and then 4 zeros.
  input.resize(InstanceID.size() * 2, 0);
  zu::crypto::md5_context context;
  unsigned char digest[16];
  zu::crypto::md5_starts(&context);
  zu::crypto::md5_update(&context, input.data(), static_cast<unsigned>(input.size()));
  zu::crypto::md5_finish(&context, digest);
  return zu::text::format_utility_t<char>::bytes_to_hex_string(digest, sizeof digest);
}

void FillUSBDevice(const ListResultItem_t& item, USBDevice& device) {
  device.Name = item.DeviceName;
  device.SetSerialNumber(item.SerialNumber);
  device.ProductID = InterHex(item.ProductID);
  device.VendorID = InterHex(item.VendorID);
  device.InstanceID = InterHex(item.LocationID);
}
