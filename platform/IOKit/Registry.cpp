// Registry entries of USB services: names, keys, string properties, and the plug-in and device interfaces.
#include <atomic>
#include <cstring>
#include <string>

#include "IOKit/IOKitObjects.h"
#include "IOKit/IOUSBLib.h"

// Answers questions about a USB service from the device record stored in it, either directly or
// through COM-style interfaces. A caller makes a plug-in for the service, queries it for the
// device interface, then reads vendor, product, address and location through that interface's
// function table. Each interface object carries its own copy of the record and its own count, so
// it depends on neither the service nor the plug-in it came from. A record can also name one call
// that is to fail, which the functions check before answering.
const CFUUIDRef kIOUSBDeviceUserClientTypeID = "IOUSBDeviceUserClientType";
const CFUUIDRef kIOCFPlugInInterfaceID = "IOCFPlugInInterface";
const CFUUIDRef kIOUSBDeviceInterfaceID = "IOUSBDeviceInterface";

namespace {

// Tests the kind tag before the cast, so null, iterators and interest registrations all give null.
const InterService* InterServiceOf(io_registry_entry_t entry) {
  return entry && entry->kind == IOKitObject::kService ? static_cast<const InterService*>(entry) : nullptr;
}

// Compares by text, so the name passed must be spelled exactly as in the record.
bool InterFails(const UsbBusDevice& device, const char* call) { return device.fail == call; }

// An interface reference points at the table pointer, the first member of a two-pointer object, so the
// reference is also the object's address.
struct InterState {
  explicit InterState(UsbBusDevice d) : device(std::move(d)) {}
  // Starts at 1, the reference of whoever asked for the interface.
  std::atomic<ULONG> refs{1};
  const UsbBusDevice device;
};
template <typename Table>
struct InterInterface {
  const Table* table;
  // Owned by the interface object and deleted along with it in InterRelease.
  InterState* state;
};
typedef InterInterface<IOCFPlugInInterface> InterPlugIn;
typedef InterInterface<IOUSBDeviceInterface> InterDevice;

// Nothing checks the type: T has to be the type the object was created as, which holds because
// each table is filled with functions made for its own type.
template <typename T>
T* InterSelf(void* self) {
  return static_cast<T*>(self);
}

template <typename T>
const UsbBusDevice& InterDeviceOf(void* self) {
  return InterSelf<T>(self)->state->device;
}

template <typename T>
ULONG InterAddRef(void* self) {
  return ++InterSelf<T>(self)->state->refs;
}

template <typename T>
ULONG InterRelease(void* self) {
  T* object = InterSelf<T>(self);
  // The count is kept in a local, so the return value does not touch the state after it is freed.
  // The state goes first, since its pointer is read from the object.
  const ULONG left = --object->state->refs;
  if (left == 0) {
    delete object->state;
    delete object;
  }
  return left;
}

// Shared body of the device getters. A null output is reported before the simulated failure, and
// on either error nothing is written.
template <typename T, typename V>
IOReturn InterRead(void* self, const char* call, V value, V* out) {
  if (!out)
    return kIOReturnBadArgument;
  if (InterFails(InterDeviceOf<T>(self), call))
    return kIOReturnNotResponding;
  *out = value;
  return kIOReturnSuccess;
}

IOReturn InterVendor(void* self, UInt16* out) {
  return InterRead<InterDevice>(self, "GetDeviceVendor", InterDeviceOf<InterDevice>(self).vendor, out);
}
IOReturn InterProduct(void* self, UInt16* out) {
  return InterRead<InterDevice>(self, "GetDeviceProduct", InterDeviceOf<InterDevice>(self).product, out);
}
IOReturn InterAddress(void* self, USBDeviceAddress* out) {
  return InterRead<InterDevice>(self, "GetDeviceAddress", InterDeviceOf<InterDevice>(self).address, out);
}
IOReturn InterLocation(void* self, UInt32* out) {
  return InterRead<InterDevice>(self, "GetLocationID", InterDeviceOf<InterDevice>(self).location, out);
}

// Declared ahead because the tables need these addresses, while the plug-in's query needs the
// device table.
HRESULT InterDeviceQuery(void* self, REFIID iid, LPVOID* ppv);
HRESULT InterPlugInQuery(void* self, REFIID iid, LPVOID* ppv);

const IOCFPlugInInterface kPlugInTable = {&InterPlugInQuery, &InterAddRef<InterPlugIn>, &InterRelease<InterPlugIn>};
// Filled by position, so the entries must keep the order of the members in IOUSBDeviceInterface.
const IOUSBDeviceInterface kDeviceTable = {&InterDeviceQuery,
                                           &InterAddRef<InterDevice>,
                                           &InterRelease<InterDevice>,
                                           &InterVendor,
                                           &InterProduct,
                                           &InterAddress,
                                           &InterLocation};

// Hands out only the device interface. Each successful query makes a new object with a count of 1,
// so two queries need two releases, and the plug-in may be released first.
HRESULT InterPlugInQuery(void* self, REFIID iid, LPVOID* ppv) {
  if (!ppv)
    return E_NOINTERFACE;
  *ppv = nullptr;
  const UsbBusDevice& device = InterDeviceOf<InterPlugIn>(self);
  if (!iid || strcmp(iid, kIOUSBDeviceInterfaceID) != 0 || InterFails(device, "QueryInterface"))
    return E_NOINTERFACE;
  *ppv = new InterDevice{&kDeviceTable, new InterState(device)};
  return S_OK;
}

HRESULT InterDeviceQuery(void* self, REFIID iid, LPVOID* ppv) {
  if (!ppv)
    return E_NOINTERFACE;
  *ppv = nullptr;
  if (!iid || strcmp(iid, kIOUSBDeviceInterfaceID) != 0)
    return E_NOINTERFACE;
  // The same object is returned, so it is counted once more: from 1 to 2, and both references must
  // be released.
  InterAddRef<InterDevice>(self);
  *ppv = self;
  return S_OK;
}

}  // namespace

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name) {
  const InterService* service = InterServiceOf(entry);
  if (!service || !name)
    return kIOReturnBadArgument;
  if (InterFails(service->device, "IORegistryEntryGetName"))
    return kIOReturnNotResponding;
  // Long names are cut: of a 200-byte name the first 127 bytes are kept. strncpy adds no
  // terminator in that case, hence the next line.
  strncpy(name, service->device.name.c_str(), sizeof(io_name_t) - 1);
  name[sizeof(io_name_t) - 1] = '\0';
  return KERN_SUCCESS;
}

kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry, const char* plane, io_string_t path) {
  const InterService* service = InterServiceOf(entry);
  if (!service || !path || !plane || strcmp(plane, kIOServicePlane) != 0)
    return kIOReturnBadArgument;
  // A key is refused rather than cut, as a shortened one would not identify the device: 511 bytes
  // still fit with the terminator, 512 do not.
  if (service->device.key.size() >= sizeof(io_string_t))
    return kIOReturnNotReadable;
  memcpy(path, service->device.key.c_str(), service->device.key.size() + 1);
  return KERN_SUCCESS;
}

CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane, CFStringRef key, CFAllocatorRef,
                                          IOOptionBits) {
  const InterService* service = InterServiceOf(entry);
  char name[sizeof(io_name_t)] = {};
  if (!service || !plane || strcmp(plane, kIOServicePlane) != 0 ||
      !CFStringGetCString(key, name, sizeof name, kCFStringEncodingUTF8))
    return nullptr;
  // Two keys are known, the vendor name and the serial number; any other gives null.
  const std::string* value = strcmp(name, kUSBVendorString) == 0         ? &service->device.vendorName
                             : strcmp(name, kUSBSerialNumberString) == 0 ? &service->device.serial
                                                                         : nullptr;
  // An empty string counts as a property the device lacks.
  if (!value || value->empty())
    return nullptr;
  return CFStringCreateWithCString(nullptr, value->c_str(), kCFStringEncodingUTF8);
}

kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore) {
  const InterService* usb = InterServiceOf(service);
  if (!usb || !theInterface || !pluginType || !interfaceType || strcmp(pluginType, kIOUSBDeviceUserClientTypeID) != 0 ||
      strcmp(interfaceType, kIOCFPlugInInterfaceID) != 0)
    return kIOReturnBadArgument;
  *theInterface = nullptr;
  // An unreadable device is reported ahead of a simulated failure; in both cases the caller's
  // pointer is already null.
  if (!usb->device.readable)
    return kIOReturnNotReadable;
  if (InterFails(usb->device, "IOCreatePlugInInterfaceForService"))
    return kIOReturnNotResponding;
  // The caller receives the address of the table member, which is also the object's address, as
  // InterSelf relies on. The cast only drops const to fit the signature; the table is shared by
  // all plug-ins and must not be written through it.
  auto* plugIn = new InterPlugIn{&kPlugInTable, new InterState(usb->device)};
  *theInterface = const_cast<IOCFPlugInInterface**>(&plugIn->table);
  if (theScore)
    *theScore = 0;
  return KERN_SUCCESS;
}
