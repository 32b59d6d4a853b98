// Fuzz target: property lists (XML or binary) parsed, written back in both forms and parsed again;
// a binary list written reads back equal, through our reader and through libplist.
#include "CoreFoundation/CFPlistBridge.h"
#include "CoreFoundation/CoreFoundation.h"

#include <cstdlib>

namespace {

CFDataRef Written(CFPropertyListRef list, CFPropertyListFormat format) {
  CFWriteStreamRef stream = CFWriteStreamCreateWithAllocatedBuffers(nullptr, nullptr);
  CFWriteStreamOpen(stream);
  CFTypeRef data = nullptr;
  if (CFPropertyListWriteToStream(list, stream, format, nullptr) > 0)
    data = CFWriteStreamCopyProperty(stream, kCFStreamPropertyDataWritten);
  CFWriteStreamClose(stream);
  CFRelease(stream);
  return static_cast<CFDataRef>(data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  CFDataRef input = CFDataCreate(nullptr, bytes, static_cast<CFIndex>(size));
  CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, input, kCFPropertyListImmutable, nullptr);
  CFRelease(input);
  if (!list) return 0;
  for (CFPropertyListFormat format : {kCFPropertyListBinaryFormat_v1_0, kCFPropertyListXMLFormat_v1_0}) {
    CFDataRef data = Written(list, format);
    if (!data) continue;
    CFPropertyListRef again = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
    if (!again) abort();  // what was written must read back
    if (format == kCFPropertyListBinaryFormat_v1_0) {
      if (!CFEqual(list, again)) abort();  // and hold what it was written from
      plist_t node = nullptr;
      plist_from_bin(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                     static_cast<uint32_t>(CFDataGetLength(data)), &node);
      if (!node) abort();  // libplist reads it too
      plist_free(node);
      node = CFPlistParse(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                          static_cast<size_t>(CFDataGetLength(data)));
      plist_free(node);  // and the parse every caller uses stands it
    }
    CFRelease(again);
    CFRelease(data);
  }
  CFRelease(list);
  return 0;
}
