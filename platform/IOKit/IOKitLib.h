// IOKit calls of the USB watcher: service matching, notification ports served on a run loop, registry names,
// paths and properties, and interest notifications. Backed by libudev, or by a simulated bus folder when the
// environment variable TAVRO_USB_SIM names one (see UsbBus.h).
// Objects may be used from any thread; callbacks run on the run loop the port's source was added to.
#pragma once

#include <cstdint>

#include "CoreFoundation/CoreFoundation.h"

typedef int kern_return_t;
typedef kern_return_t IOReturn;
typedef uint32_t mach_port_t;
typedef uint32_t IOOptionBits;
typedef struct IOKitObject* io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef char io_name_t[128];
typedef char io_string_t[512];
typedef struct IONotificationPort* IONotificationPortRef;

typedef void (*IOServiceMatchingCallback)(void* refCon, io_iterator_t iterator);
typedef void (*IOServiceInterestCallback)(void* refCon, io_service_t service, uint32_t messageType,
                                          void* messageArgument);

constexpr kern_return_t KERN_SUCCESS = 0;
constexpr IOReturn kIOReturnSuccess = 0;
constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bc);
constexpr IOReturn kIOReturnNoDevice = static_cast<IOReturn>(0xe00002c0);
constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xe00002c2);
constexpr IOReturn kIOReturnUnsupported = static_cast<IOReturn>(0xe00002c7);
constexpr IOReturn kIOReturnNotReadable = static_cast<IOReturn>(0xe00002e3);
constexpr IOReturn kIOReturnNotResponding = static_cast<IOReturn>(0xe00002ed);

constexpr mach_port_t kIOMasterPortDefault = 0;
constexpr IOOptionBits kIORegistryIterateRecursively = 1;

// Interest messages: the device left, or something else about it changed.
constexpr uint32_t kIOMessageServiceIsTerminated = 0xe0000010;
constexpr uint32_t kIOMessageServiceBusyStateChange = 0xe0000120;

#define kIOServicePlane "IOService"
#define kIOFirstMatchNotification "IOServiceFirstMatch"
#define kIOGeneralInterest "IOGeneralInterest"
#define kIOProviderClassKey "IOProviderClass"
#define kIOUSBDeviceClassName "IOUSBDevice"
#define kUSBVendorString "USB Vendor Name"
#define kUSBSerialNumberString "USB Serial Number"

// A dictionary that matches the services of the class; null for a null name.
CFMutableDictionaryRef IOServiceMatching(const char* name);

IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
// Stops the port's watching and frees it; interest notifications should be released first.
void IONotificationPortDestroy(IONotificationPortRef notify);
// The port's run-loop source, owned by the port. Adding it to a loop starts delivering events there.
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);

// Consumes one reference of matching. Starts watching, then hands back an iterator that already yields the
// services present; later arrivals are added to it and announced through the callback. An error leaves
// *notification null (nothing present can be listed).
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const char* notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification);
// Calls the callback with every message about the service until the notification object is released.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const char* interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification);

// The next service (the caller releases it), or null.
io_object_t IOIteratorNext(io_iterator_t iterator);
kern_return_t IOObjectRelease(io_object_t object);

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);
// The entry's registry key in the plane: its udev syspath, or its file name on the simulated bus.
kern_return_t IORegistryEntryGetPath(io_registry_entry_t entry, const char* plane, io_string_t path);
// A new CFString of the property, or null when the device has none.
CFTypeRef IORegistryEntrySearchCFProperty(io_registry_entry_t entry, const char* plane, CFStringRef key,
                                          CFAllocatorRef allocator, IOOptionBits options);
