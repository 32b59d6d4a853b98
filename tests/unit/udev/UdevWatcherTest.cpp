// The USB watcher on libudev, against a sysfs and uevents mocked by umockdev (the test runs under its
// preload library): a hub chain gives the same records and location ids as IOKit, removal goes by syspath.
#include <umockdev.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Vestrel/Usb/MessageWindow.h"

namespace {

// A plain copy of the fields under test, so whole lists can be compared at once and stay valid
// after the watcher changes its own records.
struct Listed {
  std::string instance, vendor, product, name, serial;
  bool operator==(const Listed& o) const {
    return instance == o.instance && vendor == o.vendor && product == o.product && name == o.name && serial == o.serial;
  }
};

// GoogleTest prints values through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Listed& l) {
  return out << l.instance << " " << l.vendor << ":" << l.product << " '" << l.name << "' '" << l.serial << "'";
}

// Keeps the watcher's order, so comparisons against this list check the sequence of the records as
// well as their contents.
std::vector<Listed> List() {
  std::vector<Listed> out;
  for (const auto& device : CMessageWindow::get_instance()->GetUSBDevices())
    out.push_back({device->InstanceID, device->VendorID, device->ProductID, device->Name, device->GetSerialNumber()});
  return out;
}

// Polls because events are handled asynchronously: 1000 tries with 5 ms pauses, about five seconds
// at most. Only the count is compared, so callers check the contents afterwards.
bool WaitListed(size_t count) {
  for (int n = 0; n < 1000; ++n) {
    if (CMessageWindow::get_instance()->GetUSBDevices().size() == count)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// One USB device of the mocked bus (no parent for a root hub); attributes as name, value pairs.
std::string AddUsb(UMockdevTestbed* bed, const char* name, const char* parent, std::vector<const char*> attributes,
                   const char* type = "usb_device") {
  // The library finds the end of each array by its null entry. The vector is taken by value so
  // that the terminator can be appended to a copy.
  attributes.push_back(nullptr);
  const char* properties[] = {"DEVTYPE", type, nullptr};
  // The returned path belongs to the caller, so it is copied and then freed. A null result becomes
  // an empty string.
  gchar* path = umockdev_testbed_add_devicev(bed, "usb", name, parent, const_cast<gchar**>(attributes.data()),
                                             const_cast<gchar**>(properties));
  std::string out = path ? path : "";
  g_free(path);
  return out;
}

// Hubs differ only in port path and product; the other attributes are shared.
std::string AddHub(UMockdevTestbed* bed, const char* name, const char* parent, const char* ports, const char* product) {
  return AddUsb(bed, name, parent,
                {"busnum", "1", "devpath", ports, "devnum", "2", "idVendor", "05e3", "idProduct", product});
}

}  // namespace

TEST(UdevWatcher, HubChainRecordsLocationsAndRemovalBySyspath) {
  UMockdevTestbed* bed = umockdev_testbed_new();
  const std::string root = AddUsb(bed, "usb1", nullptr,
                                  {"busnum", "1", "devpath", "0", "devnum", "1", "idVendor", "1d6b", "idProduct",
                                   "0002", "product", "EHCI Host Controller"});
  const std::string hub = AddHub(bed, "1-1", root.c_str(), "1", "0610");
  const std::string inner = AddHub(bed, "1-1.4", hub.c_str(), "1.4", "0608");
  const std::string phone = AddUsb(bed, "1-1.4.2", inner.c_str(),
                                   {"busnum", "1", "devpath", "1.4.2", "devnum", "7", "idVendor", "18d1", "idProduct",
                                    "4ee7", "serial", "8AKY0XYZ", "product", "Pixel 7", "manufacturer", "Google"});
  // Neither this interface node nor the next device, whose vendor id isn't hexadecimal, may appear
  // in the list.
  AddUsb(bed, "1-1.4.2:1.0", phone.c_str(), {"bInterfaceClass", "ff"}, "usb_interface");
  AddUsb(bed, "1-1.4.1", inner.c_str(),
         {"busnum", "1", "devpath", "1.4.1", "devnum", "8", "idVendor", "zz", "idProduct", "0001"});

  CMessageWindow* watcher = CMessageWindow::get_instance();
  // Init comes after the bus is populated, so these devices must be found by enumeration and not
  // through events.
  ASSERT_TRUE(watcher->Init("udev test"));
  // A location id is the bus number followed by one digit per port, padded with zeros: bus 1 with
  // path 1.4.2 gives 1142000. Vendor and product ids lose leading zeros and turn upper case, so
  // 05e3 becomes 5E3.
  const std::vector<Listed> present = {
      {"1000000", "1D6B", "2", "EHCI Host Controller", ""},
      {"1100000", "5E3", "610", "", ""},
      {"1140000", "5E3", "608", "", ""},
      {"1142000", "18D1", "4EE7", "Pixel 7", "8AKY0XYZ"},
  };
  EXPECT_EQ(List(), present);

  const std::string added = AddUsb(
      bed, "1-1.3", hub.c_str(),
      {"busnum", "1", "devpath", "1.3", "devnum", "9", "idVendor", "04e8", "idProduct", "6860", "serial", "R58M"});
  umockdev_testbed_uevent(bed, added.c_str(), "add");
  ASSERT_TRUE(WaitListed(5));
  // The new device goes to the end although its id would sort before 1140000, so the list follows
  // arrival.
  EXPECT_EQ(List().back(), (Listed{"1130000", "4E8", "6860", "", "R58M"}));

  umockdev_testbed_uevent(bed, hub.c_str(), "change");  // not a removal
  // The node is dropped right after the event, so its attributes may be gone when the watcher
  // handles it. The record therefore has to be found by path.
  umockdev_testbed_uevent(bed, phone.c_str(), "remove");
  umockdev_testbed_remove_device(bed, phone.c_str());
  ASSERT_TRUE(WaitListed(4));
  std::vector<Listed> left = present;
  // The phone was the last of the initial records. The hub must remain, which shows that the
  // change event removed nothing.
  left.pop_back();
  left.push_back({"1130000", "4E8", "6860", "", "R58M"});
  EXPECT_EQ(List(), left);
  g_object_unref(bed);
}
