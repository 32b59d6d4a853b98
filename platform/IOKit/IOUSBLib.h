// The USB device user client of IOKit: a plug-in made for a USB service and the device interface queried
// from it, both reference-counted interface tables (call through (*object)->Function(object, ...)).
#pragma once

#include <cstdint>

#include "IOKit/IOKitLib.h"

typedef int32_t HRESULT;
typedef uint32_t ULONG;
typedef void* LPVOID;
typedef int32_t SInt32;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef UInt16 USBDeviceAddress;

// Interface identifiers, compared by value.
typedef const char* CFUUIDRef;
typedef CFUUIDRef REFIID;
inline REFIID CFUUIDGetUUIDBytes(CFUUIDRef id) { return id; }
extern const CFUUIDRef kIOUSBDeviceUserClientTypeID;
extern const CFUUIDRef kIOCFPlugInInterfaceID;
extern const CFUUIDRef kIOUSBDeviceInterfaceID;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80000004);

struct IOCFPlugInInterface {
  HRESULT (*QueryInterface)(void* self, REFIID iid, LPVOID* ppv);
  ULONG (*AddRef)(void* self);
  ULONG (*Release)(void* self);
};

struct IOUSBDeviceInterface {
  HRESULT (*QueryInterface)(void* self, REFIID iid, LPVOID* ppv);
  ULONG (*AddRef)(void* self);
  ULONG (*Release)(void* self);
  IOReturn (*GetDeviceVendor)(void* self, UInt16* vendor);
  IOReturn (*GetDeviceProduct)(void* self, UInt16* product);
  IOReturn (*GetDeviceAddress)(void* self, USBDeviceAddress* address);
  IOReturn (*GetLocationID)(void* self, UInt32* location);
};

// A plug-in for the service's user client (plug-in type kIOUSBDeviceUserClientTypeID, interface
// kIOCFPlugInInterfaceID); the caller releases it.
kern_return_t IOCreatePlugInInterfaceForService(io_service_t service, CFUUIDRef pluginType, CFUUIDRef interfaceType,
                                                IOCFPlugInInterface*** theInterface, SInt32* theScore);
