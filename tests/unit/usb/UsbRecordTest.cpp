// USB device records: id texts, device ids and location ids from port chains.
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>

#include "IOKit/UsbBus.h"
#include "Vestrel/Usb/DeviceRegistry.h"
#include "Vestrel/Usb/USBDevice.h"

namespace {

// MD5 of the text followed by as many zero bytes, computed apart from the library.
std::string ExpectedId(const std::string& instance) {
  // The instance "1" becomes the two bytes '1' and 0, while the empty instance gives an empty
  // input.
  std::string input = instance + std::string(instance.size(), '\0');
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Sets length to 16 for MD5, so the result has 32 hex digits. Each byte gives two digits, high
  // half first, and leading zeros stay, unlike in the vendor, product and instance texts.
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int n = 0; n < length; ++n) {
    out += kHex[digest[n] >> 4];
    out += kHex[digest[n] & 15];
  }
  return out;
}

}  // namespace

TEST(UsbRecord, IdsAreUpperCaseHexWithoutLeadingZeros) {
  // Leading zeros go, but one digit always remains: 0x0BB4 becomes "BB4", 0x01142000 becomes
  // "1142000" and 0 becomes "0".
  const struct {
    uint32_t vendor, product, location;
    const char *vendorText, *productText, *instanceText;
  } cases[] = {
      {0x0BB4, 0x0C02, 0x14100000, "BB4", "C02", "14100000"},
      {0x18D1, 0x4EE7, 0x01142000, "18D1", "4EE7", "1142000"},
      {0, 0xFFFF, 0xFFFFFFFF, "0", "FFFF", "FFFFFFFF"},
  };
  for (const auto& c : cases) {
    ListResultItem_t item;
    item.VendorID = c.vendor;
    item.ProductID = c.product;
    item.LocationID = c.location;
    item.DeviceName = "Phone";
    item.SerialNumber = "R58M";
    USBDevice device;
    FillUSBDevice(item, device);
    EXPECT_EQ(device.VendorID, c.vendorText);
    EXPECT_EQ(device.ProductID, c.productText);
    EXPECT_EQ(device.InstanceID, c.instanceText);
    EXPECT_EQ(device.Name, "Phone");
    EXPECT_EQ(device.GetSerialNumber(), "R58M");
    // The registry item carries no adb serial or Wi-Fi address, so filling the record leaves both
    // empty; the USB serial number must not slip into the adb one.
    EXPECT_EQ(device.GetAdbSerial(), "");
    EXPECT_EQ(device.WifiIP, "");
  }
}

TEST(UsbRecord, DeviceIdIsTheDigestOfTheInstanceIdAndAsManyZeroBytes) {
  USBDevice phone;
  phone.InstanceID = "14100000";
  // A literal digest ties the result to a fixed value, independent of the helper above. The next
  // line asks twice to show that a repeated call gives the same id.
  EXPECT_EQ(phone.GetUniqueDeviceID(), "4B90D45A68B4AB675AB4768ABDFD2F84");
  EXPECT_EQ(phone.GetUniqueDeviceID(), phone.GetUniqueDeviceID());
  // Covers instance texts of 0, 1, 7, 8 and 32 characters, so inputs of 0 to 64 bytes once the
  // zeros are added.
  for (const char* instance : {"", "1", "1142000", "FFFFFFFF", "0123456789ABCDEF0123456789ABCDEF"}) {
    USBDevice device;
    device.InstanceID = instance;
    EXPECT_EQ(device.GetUniqueDeviceID(), ExpectedId(instance)) << instance;
  }
  USBDevice wifi;
  wifi.InstanceID = "14100000";
  wifi.WifiIP = "192.168.1.20";
  wifi.SetAdbSerial("serial");
  EXPECT_EQ(wifi.GetUniqueDeviceID(), phone.GetUniqueDeviceID());  // only the instance id counts
}

TEST(UsbRecord, LocationIdsFromPortChains) {
  // The bus number fills the top 8 bits and each port takes one hex digit after it, from the left,
  // with zeros behind. Bus 1 with ports 1.4.2 gives 01, 1, 4, 2, 000, hence 0x01142000. Port 16
  // needs more than one digit, a seventh port exceeds the six digits and bus 256 exceeds the 8
  // bits. A lone "0" means no ports, but 0 inside a chain is refused, as are empty parts.
  const struct {
    unsigned bus;
    const char* ports;
    bool fits;
    uint32_t location;
  } cases[] = {
      {1, "1.4.2", true, 0x01142000},
      {1, "1", true, 0x01100000},
      {2, "0", true, 0x02000000},
      {3, "1.2.3.4.5.6", true, 0x03123456},
      {255, "15.15", true, 0xFFFF0000},
      {1, "16", false, 0},
      {1, "1.2.3.4.5.6.7", false, 0},
      {256, "1", false, 0},
      {1, "", false, 0},
      {1, "1..2", false, 0},
      {1, "1.", false, 0},
      {1, "0.1", false, 0},
      {1, "a", false, 0},
      {1, "-1", false, 0},
  };
  for (const auto& c : cases) {
    uint32_t location = 0;
    EXPECT_EQ(UsbLocationFromPorts(c.bus, c.ports, location), c.fits) << c.bus << " " << c.ports;
    // For a refused chain only the return value is checked; what location holds then is left open.
    if (c.fits) {
      EXPECT_EQ(location, c.location) << c.ports;
    }
  }
}
