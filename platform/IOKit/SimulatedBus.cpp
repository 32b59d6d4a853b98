// The simulated USB bus: one JSON file per attached device in a folder, watched with inotify.
// A file that appears (written, or renamed into place) is an arrival, one that goes a removal; the file name
// is the registry key. Members: numbers "vendor", "product", "location", "address"; texts "name",
// "vendorName", "serial" and "fail" (the IOKit call to fail for the device). Names starting with "." and
// names not ending in ".json" are ignored (a writer's temporary files).
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <json/json.h>

#include "IOKit/UsbBus.h"

namespace {

// Presents a folder of JSON files as a USB bus. Open starts the inotify watch before it lists the
// folder, so a file that lands in between is not lost, though it may show up both in the list and
// as an event. Read drains the waiting inotify records and turns them into arrivals, whose file is
// parsed at that moment, or removals that carry only the key. Both paths go through
// InterIsDeviceFile and InterDescribe, so the same names and limits hold at start and later.
constexpr uint32_t kArrivalMask = IN_CLOSE_WRITE | IN_MOVED_TO;
// Renaming a.json to b.json inside the folder gives a removal of a.json and an arrival of b.json.
constexpr uint32_t kRemovalMask = IN_DELETE | IN_MOVED_FROM;
constexpr size_t kEventBuffer = 64 * 1024;

bool InterIsDeviceFile(const std::string& name) {
  static const std::string kSuffix = ".json";
  // The size test is strict, so something must stand before the suffix: "a.json" has 6 characters
  // against 5 and passes.
  return !name.empty() && name[0] != '.' && name.size() > kSuffix.size() &&
         name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// An absent or null member counts as 0. With a maximum of 0xFFFF, the values -1, 1.5 and 65536 are
// refused and leave `value` untouched.
bool InterNumber(const Json::Value& record, const char* key, uint64_t maximum, uint64_t& value) {
  const Json::Value& member = record[key];
  if (member.isNull()) {
    value = 0;
    return true;
  }
  if (!member.isIntegral() || !member.isUInt64() || member.asUInt64() > maximum)
    return false;
  value = member.asUInt64();
  return true;
}

bool InterText(const Json::Value& record, const char* key, std::string& value) {
  const Json::Value& member = record[key];
  // An absent text keeps what `value` held, which is the empty string of a fresh device.
  if (member.isNull())
    return true;
  if (!member.isString())
    return false;
  value = member.asString();
  return true;
}

// Reads one device file; false when it is gone. An oversized or malformed file gives an unreadable device.
bool InterDescribe(const std::string& folder, const std::string& name, UsbBusDevice& out) {
  out = UsbBusDevice();
  out.key = name;
  std::ifstream in(folder + "/" + name, std::ios::binary);
  if (!in)
    return false;
  std::string text;
  // Asking for one byte more than the limit shows an oversized file without reading it whole:
  // 65536 bytes pass, while a longer file gives a count of 65537 and is refused.
  text.resize(kMaxBusFileBytes + 1);
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  // Set before the checks, so that each early `return true` below still reports the device, but as
  // unreadable.
  out.readable = false;
  if (text.size() > kMaxBusFileBytes)
    return true;
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  Json::Value record;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // The object test has to come before the members are looked up by name, which JsonCpp does not
  // allow on a number, text or array.
  if (!reader->parse(text.data(), text.data() + text.size(), &record, nullptr) || !record.isObject())
    return true;
  uint64_t vendor = 0, product = 0, location = 0, address = 0;
  if (!InterNumber(record, "vendor", 0xFFFF, vendor) || !InterNumber(record, "product", 0xFFFF, product) ||
      !InterNumber(record, "location", 0xFFFFFFFF, location) || !InterNumber(record, "address", 0xFFFF, address) ||
      !InterText(record, "name", out.name) || !InterText(record, "vendorName", out.vendorName) ||
      !InterText(record, "serial", out.serial) || !InterText(record, "fail", out.fail))
    return true;
  // The maximums given to InterNumber make these narrowing casts lossless.
  out.vendor = static_cast<uint16_t>(vendor);
  out.product = static_cast<uint16_t>(product);
  out.location = static_cast<uint32_t>(location);
  out.address = static_cast<uint16_t>(address);
  out.readable = true;
  return true;
}

class CSimulatedBus : public IUsbBus {
 public:
  explicit CSimulatedBus(std::string folder) : m_strFolder(std::move(folder)) {}
  ~CSimulatedBus() override {
    if (m_fd >= 0)
      close(m_fd);
  }

  bool Open(std::vector<UsbBusDevice>& present) override {
    // Non-blocking mode is what lets the loop in Read end once the queue is empty.
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0 || inotify_add_watch(m_fd, m_strFolder.c_str(), kArrivalMask | kRemovalMask) < 0) {
      if (m_fd >= 0)
        close(m_fd);
      // Back to -1, so that the destructor does not close the descriptor a second time and Fd
      // reports no bus.
      m_fd = -1;
      return false;
    }
    std::vector<std::string> names;
    if (DIR* dir = opendir(m_strFolder.c_str())) {
      while (dirent* entry = readdir(dir)) {
        if (InterIsDeviceFile(entry->d_name))
          names.push_back(entry->d_name);
      }
      closedir(dir);
    }
    // readdir promises no order; sorting by name gives the stable one that IUsbBus::Open asks for.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      UsbBusDevice device;
      if (InterDescribe(m_strFolder, name, device))
        present.push_back(std::move(device));
    }
    return true;
  }

  int Fd() const override { return m_fd; }

  void Read(std::vector<UsbBusEvent>& events) override {
    std::vector<char> buffer(kEventBuffer);
    for (;;) {
      const ssize_t got = read(m_fd, buffer.data(), buffer.size());
      // An empty queue ends here too, as read then gives -1 with EAGAIN.
      if (got <= 0)
        return;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
        // Records vary in length: a 16-byte header, then `len` bytes of padded name. With a
        // 16-byte name field the next record starts 32 bytes on.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // Reading the name as a C string drops its padding. A record without a name becomes the
        // empty string, which the filter below rejects.
        const std::string name = event->len ? std::string(event->name) : std::string();
        if (!InterIsDeviceFile(name))
          continue;
        UsbBusEvent out{UsbBusEvent::kRemoval, UsbBusDevice()};
        out.device.key = name;
        if (event->mask & kArrivalMask) {
          if (!InterDescribe(m_strFolder, name, out.device))
            continue;  // already gone again; its removal follows
          out.kind = UsbBusEvent::kArrival;
        } else if (!(event->mask & kRemovalMask)) {
          continue;
        }
        events.push_back(std::move(out));
      }
    }
  }

 private:
  std::string m_strFolder;
  int m_fd = -1;
};

}  // namespace

std::unique_ptr<IUsbBus> CreateSimulatedBus(const std::string& folder) {
  return std::unique_ptr<IUsbBus>(new CSimulatedBus(folder));
}

std::unique_ptr<IUsbBus> CreateUsbBus() {
  const char* folder = std::getenv(kUsbSimEnvironment);
  // An empty variable counts as unset.
  return folder && *folder ? CreateSimulatedBus(folder) : CreateUdevBus();
}
