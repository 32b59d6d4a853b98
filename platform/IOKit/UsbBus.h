// The USB buses behind the IOKit layer: what one attached device looks like, and the two backends
// (libudev on a real machine, a folder of device files in tests). Used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Environment variable that selects the simulated bus: the folder of its device files.
constexpr char kUsbSimEnvironment[] = "TAVRO_USB_SIM";
// Largest simulated device file read; a bigger one is an unreadable device.
constexpr size_t kMaxBusFileBytes = 64 * 1024;

struct UsbBusDevice {
  std::string key;        // registry key: udev syspath, or the device file's name
  bool readable = true;   // false: the device's description could not be read
  uint32_t location = 0;  // IOKit-style location id
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t address = 0;
  std::string name;        // product name, as given (may be non-ASCII)
  std::string vendorName;  // empty when the device has none
  std::string serial;      // empty when the device has none
  std::string fail;        // the name of the IOKit call that fails for this device, if any
};

struct UsbBusEvent {
  enum Kind { kArrival, kRemoval, kChange };
  Kind kind;
  UsbBusDevice device;  // only the key for removals and changes
};

class IUsbBus {
 public:
  virtual ~IUsbBus() = default;
  // Starts watching (events wait until read), then lists the devices present in a stable order.
  // False when the bus cannot be watched; nothing is listed then.
  virtual bool Open(std::vector<UsbBusDevice>& present) = 0;
  // Readable when events wait; -1 before a successful Open.
  virtual int Fd() const = 0;
  // Appends the events waiting now; never blocks.
  virtual void Read(std::vector<UsbBusEvent>& events) = 0;
};

std::unique_ptr<IUsbBus> CreateUdevBus();
std::unique_ptr<IUsbBus> CreateSimulatedBus(const std::string& folder);
// The simulated bus when the environment names its folder, else libudev.
std::unique_ptr<IUsbBus> CreateUsbBus();

// Location id of a device from its bus number and port chain ("1.4.2" on bus 1 gives 0x01142000): the bus
// in the top byte, then one nibble per port. False when the chain does not fit (a port above 15, more than
// six ports, a bus above 255, or text that is not a chain).
bool UsbLocationFromPorts(unsigned bus, const std::string& ports, uint32_t& location);
