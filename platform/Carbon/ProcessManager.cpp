// Process Manager calls over the running executable's path.
#include "Carbon/Carbon.h"
#include "Carbon/ProcessPath.h"

// Answers for one process only, the caller's own, named by a high word of 0 and a low word of
// kCurrentProcess. The first call fills in that pair; the second refuses others and builds its
// dictionary from a path looked up anew.
OSErr GetCurrentProcess(ProcessSerialNumber* process) {
  if (!process)
    return procNotFound;
  process->highLongOfPSN = 0;
  process->lowLongOfPSN = kCurrentProcess;
  return noErr;
}

CFDictionaryRef ProcessInformationCopyDictionary(const ProcessSerialNumber* process, UInt32) {
  if (!process || process->highLongOfPSN != 0 || process->lowLongOfPSN != kCurrentProcess)
    return nullptr;
  std::string path = CarbonExecutablePath();
  if (path.empty())
    return nullptr;
  CFStringRef value = CFStringCreateWithCString(nullptr, path.c_str(), kCFStringEncodingUTF8);
  if (!value)
    return nullptr;
  const void* keys[] = {CFSTR("CFBundleExecutable")};
  const void* values[] = {value};
  CFDictionaryRef dict =
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  // The dictionary's value callbacks retained the string, so only the creating reference goes
  // here.
  CFRelease(value);
  return dict;
}
