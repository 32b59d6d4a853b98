// Device object: lockdown value reads and writes, service starts and the media partition's space.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include <usbmuxd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

// The one service that SecureStartService starts with options; others get a null dictionary.
const char kBackupService[] = "com.apple.mobilebackup2";

// Releases a CoreFoundation object the operation made.
struct CFReleaser {
  void operator()(const void* object) const {
    if (object)
      CMobileExportFun::get_instance()->CFRelease(object);
  }
};
using CFHolder = std::unique_ptr<const void, CFReleaser>;

// One connect-and-session cycle under the device's lockdown lock; stops and disconnects on every path.
class CLockdownCycle {
 public:
  // The lock is taken in the initialiser list, so Connect already runs under it. StartSession is
  // tried only when Connect gave 0, and callers must ask IsOpen before they use the device.
  CLockdownCycle(CIOSDevice& device, boost::mutex& lock) : m_device(device), m_lock(lock) {
    m_bOpen = m_device.Connect() == 0 && m_device.StartSession() == 0;
  }
  // The body runs before the member m_lock is destroyed, so the session ends while the lock is
  // still held. It also runs after a failed opening, which covers a Connect without a session.
  ~CLockdownCycle() {
    m_device.StopSession();
    m_device.DisConnect();
  }
  CLockdownCycle(const CLockdownCycle&) = delete;
  CLockdownCycle& operator=(const CLockdownCycle&) = delete;
  bool IsOpen() const { return m_bOpen; }

 private:
  CIOSDevice& m_device;
  // The mutex is not recursive: a second cycle on the same thread, for instance a value read
  // inside a service start, would wait forever.
  boost::mutex::scoped_lock m_lock;
  bool m_bOpen;
};

// The constant platform string of a non-empty text; false when the text cannot become one.
bool InterPlatformString(const std::string& text, CFStringRef* out) {
  *out = nullptr;
  // An empty text is a success with a null reference. CheckOpeniCloud uses this: its empty key
  // reaches AMDeviceCopyValue as null and asks for the whole domain.
  if (text.empty())
    return true;
  *out = CMobileExportFun::get_instance()->__CFStringMakeConstantString(text.c_str());
  return *out != nullptr;
}

// The start options of the backup service: the pair record must carry an escrow bag.
bool InterBackupOptions(const std::string& udid, CFHolder* options) {
  char* record = nullptr;
  uint32_t size = 0;
  int rc = usbmuxd_read_pair_record(udid.c_str(), &record, &size);
  // Takes the record over before the checks, so the early returns free it as well.
  std::unique_ptr<char, decltype(&free)> recordHolder(record, &free);
  if (rc < 0 || !record)
    return false;
  CVariant parsed;
  CCoreFoundation::ManagedPropertyListFromXMLData(reinterpret_cast<const unsigned char*>(record),
                                                  static_cast<int>(size), &parsed);
  auto* dict = parsed.GetP<std::map<std::string, CVariant>>();
  if (!dict)
    return false;
  // The bag only has to be present as binary data. Its bytes are not passed on; the options carry
  // just the UnlockEscrowBag flag.
  auto bag = dict->find("EscrowBag");
  if (bag == dict->end() || bag->second.m_vType != VariantType_Buffer)
    return false;
  std::map<std::string, CVariant> values{{"UnlockEscrowBag", CVariant(true)}};
  // The caller's holder owns the dictionary and has to live until the service start has returned.
  options->reset(CCoreFoundation::CFDictionaryFromManagedDictionary(&values));
  return *options != nullptr;
}

}  // namespace

// Opens a cycle of its own for a single value, so the caller must not hold m_mutexLockdown. When
// it returns false, value has not been touched.
bool CIOSDevice::GetVariantKeyValue(const std::string& key, const std::string& domain, CVariant* value) {
  CLockdownCycle cycle(*this, m_mutexLockdown);
  // Constant strings are not owned by the caller and must not be released, so they stay plain
  // references, while the copied value goes into a CFHolder.
  CFStringRef keyRef = nullptr;
  CFStringRef domainRef = nullptr;
  if (!cycle.IsOpen() || !InterPlatformString(key, &keyRef) || !InterPlatformString(domain, &domainRef))
    return false;
  CFHolder copied(CMobileExportFun::get_instance()->AMDeviceCopyValue(m_pDevice, domainRef, keyRef));
  if (!copied)
    return false;
  CCoreFoundation::ManagedTypeFromCFType(copied.get(), value);
  return true;
}

// A value with no platform counterpart fails before anything is sent to the phone. True means that
// AMDeviceSetValue answered 0.
bool CIOSDevice::SetVariantKeyValue(const std::string& key, const std::string& domain, CVariant value) {
  CLockdownCycle cycle(*this, m_mutexLockdown);
  CFStringRef keyRef = nullptr;
  CFStringRef domainRef = nullptr;
  if (!cycle.IsOpen() || !InterPlatformString(key, &keyRef) || !InterPlatformString(domain, &domainRef))
    return false;
  CFHolder converted(CCoreFoundation::CFTypeFromManagedType(value));
  if (!converted)
    return false;
  return CMobileExportFun::get_instance()->AMDeviceSetValue(m_pDevice, domainRef, keyRef, converted.get()) == 0;
}

// The session ends when this returns, but the started connection goes on working and belongs to
// the caller, who ends it with SecureCloseService.
bool CIOSDevice::SecureStartService(const std::string& name, long long* connection) {
  CLockdownCycle cycle(*this, m_mutexLockdown);
  CFStringRef nameRef = nullptr;
  // The name is checked for emptiness separately, because InterPlatformString accepts an empty
  // text and would give a null service name.
  if (!cycle.IsOpen() || name.empty() || !InterPlatformString(name, &nameRef))
    return false;
  CFHolder options;
  // Without a pair record that holds an escrow bag, the backup service is not started at all,
  // rather than started without options.
  if (name == kBackupService && !InterBackupOptions(m_strUDID, &options))
    return false;
  return CMobileExportFun::get_instance()->AMDeviceSecureStartService(
             m_pDevice, nameRef, static_cast<CFDictionaryRef>(options.get()), connection) == 0;
}

// Zero means a connection that never started, so callers can pass their variable on without
// checking it.
void CIOSDevice::SecureCloseService(long long connection) {
  if (connection != 0)
    CMobileExportFun::get_instance()->AMDServiceConnectionInvalidate(connection);
}

// Asks over the media channel opened at connect time, so it needs no lockdown cycle and does not
// wait for the lockdown lock.
void CIOSDevice::GetDiskSpace(long long* freeBytes, long long* totalBytes) {
  CIOSFileSystem(m_mediaAfc.Share()).GetDiskSpace(freeBytes, totalBytes);
}
