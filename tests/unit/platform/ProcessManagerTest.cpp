// Process Manager: the current process's dictionary names the executable.
#include "Carbon/Carbon.h"
#include "Carbon/ProcessPath.h"

#include <gtest/gtest.h>
#include <cstdlib>

// Puts a known path in the override variable and expects it back as a CFString in the current
// process's dictionary, while another serial number gets null.
TEST(ProcessManager, CurrentProcessDictionaryHoldsExecutablePath) {
  setenv(CARBON_EXE_PATH_ENV, "/x/Orlinde.app/Contents/MacOS/Host", 1);
  ProcessSerialNumber psn;
  ASSERT_EQ(GetCurrentProcess(&psn), noErr);
  CFDictionaryRef info = ProcessInformationCopyDictionary(&psn, kProcessDictionaryIncludeAllInformationMask);
  unsetenv(CARBON_EXE_PATH_ENV);
  ASSERT_NE(info, nullptr);
  auto path = static_cast<CFStringRef>(CFDictionaryGetValue(info, CFSTR("CFBundleExecutable")));
  ASSERT_EQ(CFGetTypeID(path), CFStringGetTypeID());
  char buffer[260];
  ASSERT_TRUE(CFStringGetCString(path, buffer, sizeof buffer, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "/x/Orlinde.app/Contents/MacOS/Host");
  // The path has 34 characters and a terminator, so 10 bytes cannot hold it.
  EXPECT_FALSE(CFStringGetCString(path, buffer, 10, kCFStringEncodingUTF8));
  // The copied dictionary belongs to the caller; path is only borrowed from it and must not be
  // used afterwards.
  CFRelease(info);

  ProcessSerialNumber other{0, 77};
  EXPECT_EQ(ProcessInformationCopyDictionary(&other, kProcessDictionaryIncludeAllInformationMask), nullptr);
}
