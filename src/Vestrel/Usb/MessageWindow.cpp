// The USB watcher: imports the devices present, then follows arrivals and removals on its own thread.
// Platform failures go to standard error, and the device concerned is skipped.
#include "Vestrel/Usb/MessageWindow.h"

#include <algorithm>
#include <cstdio>

#include <boost/make_shared.hpp>

#include "IOKit/IOUSBLib.h"
#include "Vestrel/Usb/DeviceRegistry.h"

namespace {

// Size of the buffers the registry texts are converted into.
constexpr CFIndex kTextBuffer = 1024;

// Depth of change callbacks on this thread.
thread_local int tCallbackDepth = 0;

// The format must hold exactly one conversion, for an unsigned value; the line break is added
// here.
void InterReport(const char* format, unsigned value) {
  fprintf(stderr, format, value);
  fputc('\n', stderr);
}

// The registry name converted from ASCII; empty when it is not ASCII.
std::string InterAsciiName(io_service_t service) {
  io_name_t name = {};
  if (IORegistryEntryGetName(service, name) != KERN_SUCCESS)
    return std::string();
  CFStringRef text = CFStringCreateWithCString(nullptr, name, kCFStringEncodingASCII);
  char buffer[kTextBuffer] = {};
  const bool converted = text && CFStringGetCString(text, buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(text);
  return converted ? buffer : std::string();
}

// A string property of the service, searched recursively; empty when it has none.
std::string InterProperty(io_service_t service, const char* key) {
  CFStringRef name = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
  CFTypeRef value = IORegistryEntrySearchCFProperty(service, kIOServicePlane, name, kCFAllocatorDefault,
                                                    kIORegistryIterateRecursively);
  CFRelease(name);
  char buffer[kTextBuffer] = {};
  // A registry property can be of any Core Foundation type, so the type is checked before the
  // cast. A text that does not fit the buffer counts as missing.
  const bool converted =
      value && CFGetTypeID(value) == CFStringGetTypeID() &&
      CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8);
  CFRelease(value);
  return converted ? buffer : std::string();
}

}  // namespace

CMessageWindow::DeviceRecord::DeviceRecord() = default;

// Either handle may be unset, since InterAdd can give up halfway. Releasing the notification also
// ends the removal interest that carries this record's address.
CMessageWindow::DeviceRecord::~DeviceRecord() {
  if (deviceInterface)
    (*deviceInterface)->Release(deviceInterface);
  if (notification)
    IOObjectRelease(notification);
}

CMessageWindow* CMessageWindow::get_instance() {
  static CMessageWindow instance;
  return &instance;
}

std::mutex& CMessageWindow::Lock() { return get_instance()->m_mutex; }

// Stops and joins the watcher thread first, so that nothing else changes the records while they
// are taken down. The lock is not held across the join, because RunLoop takes it again on its way
// out.
CMessageWindow::~CMessageWindow() {
  CFRunLoopRef loop = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bStopping = true;
    loop = m_loop;
  }
  if (loop)
    CFRunLoopStop(loop);
  if (m_thread.joinable())
    m_thread.join();
  // The registry holds plain pointers to these items, so they leave it before the records that own
  // them are freed. RemoveItemFromList takes the watcher's lock itself, so it must not be held
  // here.
  for (auto& entry : m_mapRecords)
    RemoveItemFromList(entry.second->item.get());
  m_mapRecords.clear();  // releases their interests before the port goes
  if (m_iterator)
    IOObjectRelease(m_iterator);
  if (m_port)
    IONotificationPortDestroy(m_port);
  CFRelease(m_loop);
}

bool CMessageWindow::Init(const std::string& name) {
  InitDetection(name);
  return true;
}

// The flag is tested and set under one lock, so of several concurrent callers only one goes on;
// the others return at once, perhaps before the import is done.
void CMessageWindow::InitDetection(const std::string& name) {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bStarted)
      return;
    m_bStarted = true;
  }
  CFMutableDictionaryRef matching = IOServiceMatching(kIOUSBDeviceClassName);
  if (!matching)
    fputs("IOServiceMatching returned NULL.\n", stderr);
  m_port = IONotificationPortCreate(kIOMasterPortDefault);
  const kern_return_t kr =
      IOServiceAddMatchingNotification(m_port, kIOFirstMatchNotification, matching, &DeviceAdded, nullptr, &m_iterator);
  if (kr != KERN_SUCCESS)
    InterReport("IOServiceAddMatchingNotification returned 0x%08x.", static_cast<unsigned>(kr));
  // Emptying the iterator does two jobs: it imports the devices already present and arms the
  // notification, which IOKit does not deliver for later arrivals until the iterator is drained.
  DeviceAdded(nullptr, m_iterator);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_strName = name;
  }
  // Started last, because the thread reads m_port without the lock and shares InterAdd with the
  // import above.
  m_thread = std::thread(&CMessageWindow::RunLoop, this);
}

void CMessageWindow::Uninit() {}

void CMessageWindow::RegWindowsMsg(boost::function<void()> callback) {
  std::unique_lock<std::mutex> guard(m_mutex);
  // Must be read before the swap, after which the parameter holds the old callback.
  const bool unregister = callback.empty();
  m_callback.swap(callback);
  m_bRegistered = true;
  // A callback that unregisters itself is still counted as running, so waiting for zero from
  // inside it would never end. The depth is kept per thread, so other threads still wait.
  if (unregister && tCallbackDepth == 0)
    m_callbackEnded.wait(guard, [this] { return m_nRunningCallbacks == 0; });
  guard.unlock();  // the old callback goes without the lock
}

std::vector<boost::shared_ptr<USBDevice>> CMessageWindow::GetUSBDevices() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_vecDevices;
}

void CMessageWindow::RunLoop() {
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // The destructor may have run its locked step before this thread got here; it then found no
    // loop to stop, so the thread must leave by itself.
    if (m_bStopping)
      return;
    m_loop = loop;
    // Retained so that the destructor can still use the loop after this thread has ended.
    CFRetain(m_loop);
  }
  CFRunLoopAddSource(loop, IONotificationPortGetRunLoopSource(m_port), kCFRunLoopDefaultMode);
  CFRunLoopRun();
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_bStopping)
    fputs("Unexpectedly back from CFRunLoopRun()!\n", stderr);
}

// Reads everything first and publishes last: a failure while reading returns before the device
// enters the registry, the record map or the list, and the owning pointers release what was
// obtained so far. The callback then runs from InterAppend, when the device is already listed.
void CMessageWindow::InterAdd(io_service_t service) {
  io_string_t path = {};
  const kern_return_t pathResult = IORegistryEntryGetPath(service, kIOServicePlane, path);
  if (pathResult != KERN_SUCCESS) {
    InterReport("IORegistryEntryGetPath returned 0x%08x.", static_cast<unsigned>(pathResult));
    return;
  }
  if (IsItemAlreadyStored(path))
    return;  // arrived again (watching began before the import): listed once
  std::unique_ptr<_DeviceItem_t> item(new _DeviceItem_t());
  item->DeviceName = InterAsciiName(service);
  item->VendorName = InterProperty(service, kUSBVendorString);
  item->SerialNumber = InterProperty(service, kUSBSerialNumberString);

  IOCFPlugInInterface** plugIn = nullptr;
  SInt32 score = 0;
  kern_return_t kr =
      IOCreatePlugInInterfaceForService(service, kIOUSBDeviceUserClientTypeID, kIOCFPlugInInterfaceID, &plugIn, &score);
  if (kr != KERN_SUCCESS || !plugIn) {
    InterReport("IOCreatePlugInInterfaceForService returned 0x%08x.", static_cast<unsigned>(kr));
    return;
  }
  std::unique_ptr<DeviceRecord> record(new DeviceRecord());
  const HRESULT query = (*plugIn)->QueryInterface(plugIn, CFUUIDGetUUIDBytes(kIOUSBDeviceInterfaceID),
                                                  reinterpret_cast<LPVOID*>(&record->deviceInterface));
  (*plugIn)->Release(plugIn);
  if (query != S_OK || !record->deviceInterface) {
    fprintf(stderr, "QueryInterface returned %d.\n", static_cast<int>(query));
    return;
  }
  IOUSBDeviceInterface** usb = record->deviceInterface;
  UInt32 location = 0;
  USBDeviceAddress address = 0;
  UInt16 vendor = 0, product = 0;
  if ((kr = (*usb)->GetLocationID(usb, &location)) != kIOReturnSuccess) {
    InterReport("GetLocationID returned 0x%08x.", static_cast<unsigned>(kr));
    return;
  }
  if ((kr = (*usb)->GetDeviceAddress(usb, &address)) != kIOReturnSuccess) {
    InterReport("GetDeviceAddress returned 0x%08x.", static_cast<unsigned>(kr));
    return;
  }
  if ((kr = (*usb)->GetDeviceVendor(usb, &vendor)) != kIOReturnSuccess) {
    InterReport("GetDeviceVendor returned 0x%08x.", static_cast<unsigned>(kr));
    return;
  }
  if ((kr = (*usb)->GetDeviceProduct(usb, &product)) != kIOReturnSuccess) {
    InterReport("GetDeviceProduct returned 0x%08x.", static_cast<unsigned>(kr));
    return;
  }
  // The values are complete before the item is registered, because CreateFilteredList may copy it
  // from another thread right afterwards.
  item->LocationID = location;
  item->DeviceAddress = address;
  item->VendorID = vendor;
  item->ProductID = product;
  AddItemToList(path, item.get());

  record->device = boost::make_shared<USBDevice>();
  FillUSBDevice(*item, *record->device);
  record->item = std::move(item);
  // The record is moved into the map below, so its address is kept as map key and as the reference
  // given to IOKit. Records are dropped by DeviceRemoved, which runs on the watcher's run loop and
  // so not in the middle of this function.
  DeviceRecord* kept = record.get();
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_mapRecords.emplace(kept, std::move(record));
  }
  InterAppend(kept->device);
  kr = IOServiceAddInterestNotification(m_port, service, kIOGeneralInterest, &DeviceRemoved, kept, &kept->notification);
  if (kr != KERN_SUCCESS)
    InterReport("IOServiceAddInterestNotification returned 0x%08x.", static_cast<unsigned>(kr));
}

void CMessageWindow::InterAppend(const boost::shared_ptr<USBDevice>& device) {
  boost::function<void()> callback;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_vecDevices.push_back(device);
    callback = InterTakeCallback();
  }
  InterCall(callback);
}

void CMessageWindow::InterErase(const boost::shared_ptr<USBDevice>& device) {
  boost::function<void()> callback;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = std::find(m_vecDevices.begin(), m_vecDevices.end(), device);
    if (it != m_vecDevices.end())
      m_vecDevices.erase(it);
    callback = InterTakeCallback();
  }
  InterCall(callback);
}

// Copying and counting happen under the same lock as the list change. RegWindowsMsg with an empty
// callback therefore either prevents the call or sees it counted and waits for it.
boost::function<void()> CMessageWindow::InterTakeCallback() {
  if (!m_bRegistered || !m_callback)
    return boost::function<void()>();
  ++m_nRunningCallbacks;
  return m_callback;
}

// Runs without the lock, so the callback may call GetUSBDevices or RegWindowsMsg.
void CMessageWindow::InterCall(const boost::function<void()>& callback) {
  if (!callback)
    return;
  ++tCallbackDepth;
  try {
    callback();
  } catch (...) {
    fputs("USB change callback failed.\n", stderr);
  }
  --tCallbackDepth;
  std::lock_guard<std::mutex> guard(m_mutex);
  if (--m_nRunningCallbacks == 0)
    m_callbackEnded.notify_all();
}

void CMessageWindow::InterDrop(DeviceRecord* record) {
  // Declared outside the locked block, so that the record's destructor and its IOKit releases run
  // after the lock is given up.
  std::unique_ptr<DeviceRecord> dropped;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    auto it = m_mapRecords.find(record);
    if (it == m_mapRecords.end())
      return;
    dropped = std::move(it->second);
    m_mapRecords.erase(it);
  }
}

void DeviceAdded(void* /*refCon*/, io_iterator_t iterator) {
  CMessageWindow* watcher = CMessageWindow::get_instance();
  // The loop has to run until the iterator is empty, since that also arms the next arrival
  // notification. Each service comes with a reference that is released here.
  while (io_service_t service = IOIteratorNext(iterator)) {
    watcher->InterAdd(service);
    IOObjectRelease(service);
  }
}

void DeviceRemoved(void* refCon, io_service_t /*service*/, uint32_t messageType, void* /*messageArgument*/) {
  // A general interest also delivers other messages, such as power or state changes; only
  // termination means the device is gone.
  if (messageType != kIOMessageServiceIsTerminated || !refCon)
    return;
  CMessageWindow* watcher = CMessageWindow::get_instance();
  auto* record = static_cast<CMessageWindow::DeviceRecord*>(refCon);
  // The record owns both the item and the device reference, so it is dropped last and must not be
  // touched afterwards. The change callback runs inside InterErase and already sees the registry
  // and the list without the device.
  RemoveItemFromList(record->item.get());
  watcher->InterErase(record->device);
  watcher->InterDrop(record);
}
