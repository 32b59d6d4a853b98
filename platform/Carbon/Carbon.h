// Process Manager calls: the current process and its information dictionary.
#pragma once

#include "CoreFoundation/CoreFoundation.h"

typedef short OSErr;
typedef uint32_t UInt32;

struct ProcessSerialNumber {
  UInt32 highLongOfPSN;
  UInt32 lowLongOfPSN;
};

enum : UInt32 { kCurrentProcess = 2, kProcessDictionaryIncludeAllInformationMask = 0xFFFFFFFFu };
enum : OSErr { noErr = 0, procNotFound = -600 };

OSErr GetCurrentProcess(ProcessSerialNumber* process);
// A new dictionary whose "CFBundleExecutable" is the executable's full path; null for another
// process or when the path cannot be read.
CFDictionaryRef ProcessInformationCopyDictionary(const ProcessSerialNumber* process, UInt32 infoToReturn);
