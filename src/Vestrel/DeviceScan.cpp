// The monitor's device scan: what changed on the USB bus since the last scan, which new devices are Android
// phones (adb's list, the classification cache, the maker's lookup), and the reports of both.
#include <chrono>
#include <thread>

#include "AdbLib/ExecuteADBCommand.h"
#include "RegHelp.h"
#include "Vestrel/DeviceLookup.h"
#include "Vestrel/TavroVestrel.h"
#include "Vestrel/VestrelModule.h"
#include "Vestrel/Usb/MessageWindow.h"
#include "Vestrel/Usb/USBDevice.h"
#include "WriteLog.h"

namespace {

// Turns changes on the USB bus into attach and detach reports. A scan compares the current USB
// list with m_vecUsbDevices, reports what has gone, then sorts the new devices by adb serial, by
// the kinds cached in m_mapDeviceKinds or by a lookup, and reports the phones. New devices that
// were not reported and that adb may list later are watched by a single recheck thread. Scans and
// rechecks work on this state under m_mutex. The lists share their records, so a serial set
// through one list is seen through the others.
typedef std::vector<boost::shared_ptr<USBDevice>> DeviceList;

// The pause that lets a burst of USB notifications collapse into few scans.
constexpr std::chrono::milliseconds kScanWait{500};

void InterLog(const char* text) { CWriteLog::Get()->WriteAndroidLog(text); }

// True when a record of the list has the device id.
bool InterHasId(const DeviceList& list, const std::string& id) {
  for (const auto& known : list)
    if (known->GetUniqueDeviceID() == id)
      return true;
  return false;
}

// The records of from whose device id is the id of no record of other, in order.
DeviceList InterMissingFrom(const DeviceList& from, const DeviceList& other) {
  DeviceList missing;
  for (const auto& device : from)
    if (!InterHasId(other, device->GetUniqueDeviceID()))
      missing.push_back(device);
  return missing;
}

bool InterAdbLists(const std::vector<ADBFindDeviceStr>& listed, const std::string& serial) {
  for (const ADBFindDeviceStr& entry : listed)
    if (entry.m_strSerial == serial)
      return true;
  return false;
}

}  // namespace

// The command's result is not looked at; the list comes from whatever text it left.
void InterGetAdbDevice(std::vector<ADBFindDeviceStr>& devices) {
  std::string out;
  ExecuteADBCommand("devices", out);
  RegHelp::GetADBFindDevices(out, devices);
}

void CTavroVestrel::ScanDeviceByEnumDevice() {
  // Counted before the pause, so that waiting scans count as well. With a limit of 3 and a burst
  // of three, the first to wake sees 3 and leaves; the other two see 2 and go on.
  ++m_nScans;
  std::this_thread::sleep_for(kScanWait);
  if (m_nScans >= kMaxScans) {
    --m_nScans;
    InterLog("scan thread is full");
    return;
  }
  {
    // Taken after the pause, so waiting scans block nobody. The USB list is read under the lock
    // too, so a later scan cannot be overwritten by an older list.
    boost::mutex::scoped_lock lock(m_mutex);
    const DeviceList snapshot = CMessageWindow::get_instance()->GetUSBDevices();
    DeviceList gone = InterMissingFrom(m_vecUsbDevices, snapshot);
    InterNotifyDevice(Tavro_DeviceChange_Detached, gone);
    const DeviceList fresh = InterMissingFrom(snapshot, m_vecUsbDevices);
    // Replaced only after both comparisons; done earlier, nothing would count as gone or new.
    m_vecUsbDevices = snapshot;

    std::vector<ADBFindDeviceStr> listed;
    InterGetAdbDevice(listed);
    for (const ADBFindDeviceStr& entry : listed) {
      for (const auto& device : fresh) {
        if (device->GetSerialNumber() == entry.m_strSerial) {
          // This mark makes CheckCacheDevice take the device as a phone without the cache or a
          // lookup.
          device->SetAdbSerial(entry.m_strSerial);
          break;
        }
      }
    }
    DeviceList android, notAndroid, unclassified;
    CheckCacheDevice(fresh, android, notAndroid, unclassified);
    if (unclassified.empty()) {
      InterLog("report android device");
      InterNotifyDevice(Tavro_DeviceChange_Attached, android);
    } else {
      InterLookup(fresh, android, unclassified);
    }
    // Has to follow the lookup, which can still add phones to android; a device already reported
    // there must not be awaited.
    InterAwaitAdb(fresh, android);
  }
  --m_nScans;
}

void CTavroVestrel::InterAwaitAdb(const DeviceList& fresh, const DeviceList& reported) {
  std::vector<AwaitedDevice> kept;
  // Drops devices that were unplugged, and those that count as new again, so that no id is awaited
  // twice; the loop below gives the latter a fresh deadline.
  for (const AwaitedDevice& awaited : m_vecAwaitedAdb)
    if (InterHasId(m_vecUsbDevices, awaited.device->GetUniqueDeviceID()) &&
        !InterHasId(fresh, awaited.device->GetUniqueDeviceID()))
      kept.push_back(awaited);
  const auto until = std::chrono::steady_clock::now() + kAdbListingWindow * TestWaitPercent() / 100;
  for (const auto& device : fresh) {
    // Skips devices without a vendor id, without a serial to compare with adb's list, already
    // known to adb, or already reported.
    if (device->VendorID.empty() || device->GetSerialNumber().empty() || !device->GetAdbSerial().empty() ||
        InterHasId(reported, device->GetUniqueDeviceID()))
      continue;
    kept.push_back({device, until});
  }
  m_vecAwaitedAdb = std::move(kept);
  // A running recheck reads the awaited list anew each round, so it picks up the new entries
  // without a second thread.
  if (m_vecAwaitedAdb.empty() || m_bRecheckRunning)
    return;
  // The caller holds m_mutex, so the new thread cannot clear the flag before it is set here. If
  // the start reports false, a later scan tries again.
  m_bRecheckRunning = InterStartThread("adb recheck", [this] { InterRecheckAdb(); });
}

void CTavroVestrel::InterRecheckAdb() {
  while (true) {
    // Sleeps without the lock, so that scans can run between the rounds.
    std::this_thread::sleep_for(kScanWait);
    boost::mutex::scoped_lock lock(m_mutex);
    if (m_bStop) {
      m_bRecheckRunning = false;
      return;
    }
    std::vector<ADBFindDeviceStr> listed;
    InterGetAdbDevice(listed);
    const auto now = std::chrono::steady_clock::now();
    DeviceList found;
    std::vector<AwaitedDevice> kept;
    for (const AwaitedDevice& awaited : m_vecAwaitedAdb) {
      const std::string serial = awaited.device->GetSerialNumber();
      if (!InterHasId(m_vecUsbDevices, awaited.device->GetUniqueDeviceID()))
        continue;  // unplugged
      // Checked before the deadline: a device that adb lists in the first round after its time ran
      // out is still reported. One that is neither listed nor in time is dropped without a report.
      if (InterAdbLists(listed, serial)) {
        awaited.device->SetAdbSerial(serial);
        found.push_back(awaited.device);
      } else if (now < awaited.until) {
        kept.push_back(awaited);
      }
    }
    m_vecAwaitedAdb = std::move(kept);
    if (!found.empty()) {
      InterLog("report android device");
      InterNotifyDevice(Tavro_DeviceChange_Attached, found);
    }
    // The empty list is seen and the flag cleared under one lock. A scan therefore finds either a
    // recheck that will look again or a cleared flag, and no entry is left unwatched.
    if (m_vecAwaitedAdb.empty()) {
      m_bRecheckRunning = false;
      return;
    }
  }
}

// Adds to the three lists without clearing them. A device without a vendor id lands in none of
// them.
void CTavroVestrel::CheckCacheDevice(const DeviceList& devices, DeviceList& android, DeviceList& notAndroid,
                                     DeviceList& unclassified) {
  for (const auto& device : devices) {
    if (device->VendorID.empty())
      continue;
    if (!device->GetAdbSerial().empty()) {
      android.push_back(device);
      continue;
    }
    const auto vendor = m_mapDeviceKinds.find(device->VendorID);
    // The empty iterator only fills the place when the vendor is unknown; the test below checks
    // the vendor first and then never compares it.
    const auto product = vendor == m_mapDeviceKinds.end() ? std::map<std::string, bool>::const_iterator()
                                                          : vendor->second.find(device->ProductID);
    if (vendor == m_mapDeviceKinds.end() || product == vendor->second.end())
      unclassified.push_back(device);
    else
      (product->second ? android : notAndroid).push_back(device);
  }
}

void CTavroVestrel::InterLookup(const DeviceList& fresh, DeviceList& android, const DeviceList& unclassified) {
  std::string reply;
  const int result = RequestDeviceLookup(unclassified, reply);
  CWriteLog::Get()->WriteAndroidLog(reply.c_str());
  int code = 0;
  std::vector<std::pair<std::string, std::string>> phones;
  if (result != 0)
    InterLog("NetCore_HttpRequest fail");
  // Nothing is cached after a failure, so these products are asked about again when they next
  // appear. Phones already known from adb or the cache are still reported.
  if (result != 0 || !ParseDeviceLookupReply(reply, code, phones)) {
    InterNotifyDevice(Tavro_DeviceChange_Attached, android);
    return;
  }
  // First marks the asked products as no phones, then the reply's pairs as phones; the other order
  // would undo the answer. Asked about A/1 and B/2 with a reply naming B/2, the cache holds A/1
  // false and B/2 true.
  for (const auto& device : unclassified)
    m_mapDeviceKinds[device->VendorID][device->ProductID] = false;
  if (code == 1) {
    for (const auto& phone : phones)
      m_mapDeviceKinds[phone.first][phone.second] = true;
    DeviceList notAndroid, stillUnclassified;
    // The second pass goes over all the new devices again, so phones found earlier would otherwise
    // be reported twice.
    android.clear();
    CheckCacheDevice(fresh, android, notAndroid, stillUnclassified);
  }
  InterNotifyDevice(Tavro_DeviceChange_Attached, android);
}
