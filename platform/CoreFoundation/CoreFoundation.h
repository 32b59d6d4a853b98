// CoreFoundation calls the libraries use: reference-counted strings, numbers, booleans, data,
// dates, arrays, dictionaries, property lists, memory write streams and per-thread run loops.
#pragma once

#include <cstdint>
#include <functional>

typedef const void* CFTypeRef;
typedef unsigned long CFTypeID;
typedef long CFIndex;
typedef unsigned long CFOptionFlags;
typedef unsigned char Boolean;
typedef uint32_t CFStringEncoding;
typedef double CFAbsoluteTime;
typedef double CFTimeInterval;
typedef const void* CFAllocatorRef;
typedef CFTypeRef CFPropertyListRef;

typedef const struct __CFString* CFStringRef;
typedef struct __CFString* CFMutableStringRef;
typedef const struct __CFNumber* CFNumberRef;
typedef const struct __CFBoolean* CFBooleanRef;
typedef const struct __CFDate* CFDateRef;
typedef const struct __CFData* CFDataRef;
typedef struct __CFData* CFMutableDataRef;
typedef const struct __CFArray* CFArrayRef;
typedef struct __CFArray* CFMutableArrayRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef struct __CFDictionary* CFMutableDictionaryRef;
typedef struct __CFWriteStream* CFWriteStreamRef;
typedef struct __CFRunLoop* CFRunLoopRef;
typedef struct __CFRunLoopSource* CFRunLoopSourceRef;

#define kCFAllocatorDefault nullptr
// As the bytes deallocator of CFDataCreateWithBytesNoCopy: the bytes stay the caller's.
extern const CFAllocatorRef kCFAllocatorNull;

enum : CFStringEncoding { kCFStringEncodingASCII = 0x0600, kCFStringEncodingUTF8 = 0x08000100 };

typedef CFIndex CFNumberType;
enum : CFIndex {
  kCFNumberSInt8Type = 1,
  kCFNumberSInt16Type = 2,
  kCFNumberSInt32Type = 3,
  kCFNumberSInt64Type = 4,
  kCFNumberFloat32Type = 5,
  kCFNumberFloat64Type = 6,
  kCFNumberCharType = 7,
  kCFNumberShortType = 8,
  kCFNumberIntType = 9,
  kCFNumberLongType = 10,
  kCFNumberLongLongType = 11,
  kCFNumberFloatType = 12,
  kCFNumberDoubleType = 13,
  kCFNumberCFIndexType = 14,
  kCFNumberNSIntegerType = 15,
  kCFNumberCGFloatType = 16,
};

typedef CFIndex CFPropertyListFormat;
enum : CFIndex {
  kCFPropertyListXMLFormat_v1_0 = 100,
  kCFPropertyListBinaryFormat_v1_0 = 200,
};
enum : CFOptionFlags { kCFPropertyListImmutable = 0 };

// Container callbacks: a container made with callbacks retains what it holds; without, it does not.
struct CFArrayCallBacks {
  CFIndex version;
};
struct CFDictionaryKeyCallBacks {
  CFIndex version;
};
struct CFDictionaryValueCallBacks {
  CFIndex version;
};
extern const CFArrayCallBacks kCFTypeArrayCallBacks;
extern const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks;
extern const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks;

extern const CFBooleanRef kCFBooleanTrue;
extern const CFBooleanRef kCFBooleanFalse;
extern const CFStringRef kCFStreamPropertyDataWritten;

typedef void (*CFDictionaryApplierFunction)(const void* key, const void* value, void* context);

// Objects. CFRetain and CFRelease ignore null.
CFTypeID CFGetTypeID(CFTypeRef cf);
CFTypeRef CFRetain(CFTypeRef cf);
void CFRelease(CFTypeRef cf);
CFIndex CFGetRetainCount(CFTypeRef cf);
// Same type and same value (containers compared element by element; NaN equals NaN).
Boolean CFEqual(CFTypeRef a, CFTypeRef b);

CFTypeID CFStringGetTypeID();
CFTypeID CFNumberGetTypeID();
CFTypeID CFBooleanGetTypeID();
CFTypeID CFDateGetTypeID();
CFTypeID CFDataGetTypeID();
CFTypeID CFArrayGetTypeID();
CFTypeID CFDictionaryGetTypeID();
CFTypeID CFRunLoopGetTypeID();
CFTypeID CFRunLoopSourceGetTypeID();
CFTypeID CFWriteStreamGetTypeID();

// Strings hold UTF-8; lengths count UTF-16 units. An ASCII text with a byte above 0x7F gives null.
CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char* text, CFStringEncoding encoding);
// Null when the bytes are not valid UTF-8.
CFStringRef CFStringCreateFromExternalRepresentation(CFAllocatorRef alloc, CFDataRef data, CFStringEncoding encoding);
// One shared, never-freed string per distinct text.
CFStringRef __CFStringMakeConstantString(const char* text);
CFIndex CFStringGetLength(CFStringRef str);
// False when the text and its terminating zero do not fit in `size` bytes.
Boolean CFStringGetCString(CFStringRef str, char* buffer, CFIndex size, CFStringEncoding encoding);
#define CFSTR(text) __CFStringMakeConstantString(text)

CFNumberRef CFNumberCreate(CFAllocatorRef alloc, CFNumberType type, const void* value);
CFNumberType CFNumberGetType(CFNumberRef number);
// False when the value does not fit `type` exactly (the value is still stored, converted).
Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* value);

Boolean CFBooleanGetValue(CFBooleanRef boolean);

// Seconds since 2001-01-01 00:00:00 UTC.
CFDateRef CFDateCreate(CFAllocatorRef alloc, CFAbsoluteTime at);
CFAbsoluteTime CFDateGetAbsoluteTime(CFDateRef date);

CFDataRef CFDataCreate(CFAllocatorRef alloc, const uint8_t* bytes, CFIndex length);
CFMutableDataRef CFDataCreateMutable(CFAllocatorRef alloc, CFIndex capacity);
// A data object on the caller's bytes, not copied; only kCFAllocatorNull is taken as the deallocator (null
// otherwise). The bytes must outlive the object and every object read from it (a binary property list read
// from it takes its data values in place).
CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef alloc, const uint8_t* bytes, CFIndex length,
                                      CFAllocatorRef bytesDeallocator);
void CFDataAppendBytes(CFMutableDataRef data, const uint8_t* bytes, CFIndex length);
CFIndex CFDataGetLength(CFDataRef data);
// Null for an empty data object.
const uint8_t* CFDataGetBytePtr(CFDataRef data);

CFMutableArrayRef CFArrayCreateMutable(CFAllocatorRef alloc, CFIndex capacity, const CFArrayCallBacks* callbacks);
void CFArrayAppendValue(CFMutableArrayRef array, const void* value);
CFIndex CFArrayGetCount(CFArrayRef array);
// Null when the index is out of range.
const void* CFArrayGetValueAtIndex(CFArrayRef array, CFIndex index);

// Keys are compared by value (CFEqual); entries are applied in the order they were added.
CFDictionaryRef CFDictionaryCreate(CFAllocatorRef alloc, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks* keyCallbacks,
                                   const CFDictionaryValueCallBacks* valueCallbacks);
CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef alloc, CFIndex capacity,
                                                 const CFDictionaryKeyCallBacks* keyCallbacks,
                                                 const CFDictionaryValueCallBacks* valueCallbacks);
// Adds the pair unless the key is present.
void CFDictionaryAddValue(CFMutableDictionaryRef dict, const void* key, const void* value);
// Adds the pair or replaces the key's value.
void CFDictionarySetValue(CFMutableDictionaryRef dict, const void* key, const void* value);
CFIndex CFDictionaryGetCount(CFDictionaryRef dict);
const void* CFDictionaryGetValue(CFDictionaryRef dict, const void* key);
void CFDictionaryApplyFunction(CFDictionaryRef dict, CFDictionaryApplierFunction applier, void* context);

// Parses an XML or binary property list; null (and an error text in *error when asked) on failure.
CFPropertyListRef CFPropertyListCreateFromXMLData(CFAllocatorRef alloc, CFDataRef data, CFOptionFlags options,
                                                  CFStringRef* error);
// Memory write stream; the written bytes are read with kCFStreamPropertyDataWritten.
CFWriteStreamRef CFWriteStreamCreateWithAllocatedBuffers(CFAllocatorRef alloc, CFAllocatorRef bufferAlloc);
Boolean CFWriteStreamOpen(CFWriteStreamRef stream);
void CFWriteStreamClose(CFWriteStreamRef stream);
CFTypeRef CFWriteStreamCopyProperty(CFWriteStreamRef stream, CFStringRef property);
// Bytes written, 0 when the value cannot be written as a property list or the stream is not open.
CFIndex CFPropertyListWriteToStream(CFPropertyListRef list, CFWriteStreamRef stream, CFPropertyListFormat format,
                                    CFStringRef* error);

// Run loops: one per thread. Work posted to a loop runs on that loop's thread inside CFRunLoopRun.
CFRunLoopRef CFRunLoopGetCurrent();
// Runs posted work until CFRunLoopStop; a stop that comes first ends the next run at once.
void CFRunLoopRun();
void CFRunLoopStop(CFRunLoopRef loop);
void CFRunLoopPerformBlock(CFRunLoopRef loop, std::function<void()> work);

// Run-loop sources: schedule runs when a source is added to a loop (on the adding thread), cancel when it is
// removed or invalidated, perform on the loop's thread after CFRunLoopSourceSignal and CFRunLoopWakeUp.
struct CFRunLoopSourceContext {
  CFIndex version;  // 0
  void* info;
  void (*schedule)(void* info, CFRunLoopRef loop, CFStringRef mode);
  void (*cancel)(void* info, CFRunLoopRef loop, CFStringRef mode);
  void (*perform)(void* info);
};
extern const CFStringRef kCFRunLoopDefaultMode;
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef alloc, CFIndex order, const CFRunLoopSourceContext* context);
// A loop holds a source at most once; an invalidated source is not added again.
void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode);
// Removes the source from every loop that holds it; it never performs again.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
void CFRunLoopWakeUp(CFRunLoopRef loop);
