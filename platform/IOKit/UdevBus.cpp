// The USB bus through libudev: "usb_device" devices listed by enumeration and watched by a "udev" monitor.
#include <libudev.h>

#include <cstdlib>
#include <map>
#include <set>

#include "IOKit/UsbBus.h"

namespace {

// Lists and watches USB devices through libudev. Open enables the monitor before it enumerates, so
// a device plugged in meanwhile waits there for Read. Read drains the monitor: an "add" is
// described in full from its sysfs attributes, other actions carry only the syspath as key. Both
// paths describe devices through InterDescribe, which gets the location id from InterLocate; the
// ids in use are kept in two containers until Read sees the removal and calls InterForget. The
// deleter lets one smart pointer template release each kind of libudev object used here.
struct UdevDeleter {
  void operator()(udev* u) const { udev_unref(u); }
  void operator()(udev_monitor* m) const { udev_monitor_unref(m); }
  void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
  void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Location ids outside the port encoding: the top byte says so, the rest comes from the key.
constexpr uint32_t kFallbackLocationTop = 0xFF000000;

std::string InterAttr(udev_device* device, const char* name) {
  const char* value = udev_device_get_sysattr_value(device, name);
  return value ? value : "";
}

// A hexadecimal 16-bit sysattr such as idVendor "18d1".
bool InterHex16(const std::string& text, uint16_t& value) {
  // The character test comes first because strtoul would also accept signs, blanks and a "0x"
  // prefix. Four digits at most keep the result within 16 bits.
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  value = static_cast<uint16_t>(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

bool InterDecimal(const std::string& text, unsigned long maximum, unsigned long& value) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  value = std::strtoul(text.c_str(), nullptr, 10);
  // `value` is written even when it is above the maximum, so callers must go by the result.
  return value <= maximum;
}

class CUdevBus : public IUsbBus {
 public:
  bool Open(std::vector<UsbBusDevice>& present) override {
    m_udev.reset(udev_new());
    if (!m_udev)
      return false;
    // The "udev" source delivers events after the udev daemon has processed them, unlike the
    // "kernel" source.
    m_monitor.reset(udev_monitor_new_from_netlink(m_udev.get(), "udev"));
    // The filter is in place before receiving starts, and its device type keeps out the interfaces
    // of each device.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor.get(), "usb", "usb_device") < 0 ||
        udev_monitor_enable_receiving(m_monitor.get()) < 0) {
      // Without a monitor Fd gives -1 and Read returns at once.
      m_monitor.reset();
      return false;
    }
    UdevPtr<udev_enumerate> enumerate(udev_enumerate_new(m_udev.get()));
    if (!enumerate || udev_enumerate_add_match_subsystem(enumerate.get(), "usb") < 0 ||
        udev_enumerate_add_match_property(enumerate.get(), "DEVTYPE", "usb_device") < 0 ||
        udev_enumerate_scan_devices(enumerate.get()) < 0)
      return true;  // watching works; nothing could be listed
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate.get())) {
      UdevPtr<udev_device> device(udev_device_new_from_syspath(m_udev.get(), udev_list_entry_get_name(entry)));
      // A device unplugged since the scan gives null here and is left out.
      if (device)
        present.push_back(InterDescribe(device.get()));
    }
    return true;
  }

  int Fd() const override { return m_monitor ? udev_monitor_get_fd(m_monitor.get()) : -1; }

  void Read(std::vector<UsbBusEvent>& events) override {
    if (!m_monitor)
      return;
    while (UdevPtr<udev_device> device{udev_monitor_receive_device(m_monitor.get())}) {
      const char* action = udev_device_get_action(device.get());
      const char* syspath = udev_device_get_syspath(device.get());
      if (!action || !syspath)
        continue;
      UsbBusEvent event{UsbBusEvent::kChange, UsbBusDevice()};
      const std::string verb = action;
      if (verb == "add") {
        event = {UsbBusEvent::kArrival, InterDescribe(device.get())};
      } else {
        // Any action other than "add" and "remove", such as "bind", is passed on as a change.
        event.kind = verb == "remove" ? UsbBusEvent::kRemoval : UsbBusEvent::kChange;
        event.device.key = syspath;
        // Frees the location id, so that it can be given out again.
        if (event.kind == UsbBusEvent::kRemoval)
          InterForget(syspath);
      }
      events.push_back(std::move(event));
    }
  }

 private:
  UsbBusDevice InterDescribe(udev_device* device) {
    UsbBusDevice out;
    out.key = udev_device_get_syspath(device);
    out.name = InterAttr(device, "product");
    out.vendorName = InterAttr(device, "manufacturer");
    out.serial = InterAttr(device, "serial");
    unsigned long number = 0;
    // Properties that cannot be read make the call that reads them fail, in the order the watcher reads them.
    const bool located = InterLocate(device, out.key, out.location);
    const bool addressed = InterDecimal(InterAttr(device, "devnum"), 0xFFFF, number);
    out.address = static_cast<uint16_t>(number);
    const bool vendor = InterHex16(InterAttr(device, "idVendor"), out.vendor);
    const bool product = InterHex16(InterAttr(device, "idProduct"), out.product);
    // The first failure in this order wins: a device without both devnum and idVendor fails
    // GetDeviceAddress.
    out.fail = !located     ? "GetLocationID"
               : !addressed ? "GetDeviceAddress"
               : !vendor    ? "GetDeviceVendor"
               : !product   ? "GetDeviceProduct"
                            : "";
    return out;
  }

  // The port-chain location; a chain that does not fit gets a location of its own from the key.
  bool InterLocate(udev_device* device, const std::string& key, uint32_t& location) {
    // A key that is already attached keeps its id. Without this, a device both listed by Open and
    // then reported as "add" would find its own location in m_used and get a second one.
    auto known = m_attached.find(key);
    if (known != m_attached.end()) {
      location = known->second;
      return true;
    }
    unsigned long bus = 0;
    if (!InterDecimal(InterAttr(device, "busnum"), 0xFFFF, bus))
      return false;
    const std::string ports = InterAttr(device, "devpath");
    if (ports.empty())
      return false;
    if (!UsbLocationFromPorts(static_cast<unsigned>(bus), ports, location) || m_used.count(location)) {
      uint32_t hash = 2166136261u;  // FNV-1a of the key, kept below the top byte
      for (unsigned char c : key)
        hash = (hash ^ c) * 16777619u;
      // The low 24 bits of the hash go under the fixed top byte: 0x12345678 becomes 0xFF345678.
      location = kFallbackLocationTop | (hash & 0x00FFFFFF);
      // Steps to the next free id, wrapping from 0xFFFFFFFF to 0xFF000000. Bus 255 encodes to the
      // same top byte, and m_used covers those ids as well.
      while (m_used.count(location))
        location = kFallbackLocationTop | ((location + 1) & 0x00FFFFFF);
    }
    // Both containers change together here and in InterForget: m_used holds exactly the values of
    // m_attached.
    m_attached[key] = location;
    m_used.insert(location);
    return true;
  }

  void InterForget(const std::string& key) {
    auto it = m_attached.find(key);
    // A device whose location could not be read was never recorded, so its removal has nothing to
    // free.
    if (it == m_attached.end())
      return;
    m_used.erase(it->second);
    m_attached.erase(it);
  }

  // Declared before the monitor so that it is destroyed after it.
  UdevPtr<udev> m_udev;
  UdevPtr<udev_monitor> m_monitor;
  std::map<std::string, uint32_t> m_attached;  // location ids handed out, by key
  std::set<uint32_t> m_used;
};

}  // namespace

std::unique_ptr<IUsbBus> CreateUdevBus() { return std::unique_ptr<IUsbBus>(new CUdevBus()); }
