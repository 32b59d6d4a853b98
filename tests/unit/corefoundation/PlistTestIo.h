// Property lists to and from bytes, for the tests of this folder.
#pragma once

#include "CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <string>

// The bytes the list writes in the format, or "" when it writes nothing.
inline std::string WriteList(CFPropertyListRef list, CFPropertyListFormat format) {
  CFWriteStreamRef stream = CFWriteStreamCreateWithAllocatedBuffers(nullptr, nullptr);
  EXPECT_TRUE(CFWriteStreamOpen(stream));
  CFIndex n = CFPropertyListWriteToStream(list, stream, format, nullptr);
  std::string out;
  if (n > 0) {
    auto data = static_cast<CFDataRef>(CFWriteStreamCopyProperty(stream, kCFStreamPropertyDataWritten));
    out.assign(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), static_cast<size_t>(CFDataGetLength(data)));
    CFRelease(data);
  }
  CFWriteStreamClose(stream);
  CFRelease(stream);
  return out;
}

// A new object read from the bytes, or null.
inline CFPropertyListRef ReadList(const std::string& bytes) {
  CFDataRef data =
      CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<CFIndex>(bytes.size()));
  CFPropertyListRef list = CFPropertyListCreateFromXMLData(nullptr, data, kCFPropertyListImmutable, nullptr);
  CFRelease(data);
  return list;
}
