// Test module: reaches the log writer of the library flavour it is built with.
#include "WriteLog.h"

extern "C" __attribute__((visibility("default"))) void ShimInitLog(const char* path) {
  CWriteLog::Get()->InitLog(path, 1);
}

extern "C" __attribute__((visibility("default"))) void ShimWrite(const char* text) {
#if defined(TAVRO_LIB_VESTREL)
  CWriteLog::Get()->WriteAndroidLog(text);
#else
  CWriteLog::Get()->WriteIOSLog(text);
#endif
}
