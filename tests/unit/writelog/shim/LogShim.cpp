// Test module: reaches the log writer and the module path of the library flavour it is built with.
#include "WriteLog.h"

#include <string>

#include "filesystem/path_utility.h"

extern "C" __attribute__((visibility("default"))) bool ShimInitLog(const char* path) {
  return CWriteLog::Get()->InitLog(path, 1);
}

extern "C" __attribute__((visibility("default"))) void ShimWrite(const char* text) {
#if defined(TAVRO_LIB_VESTREL)
  CWriteLog::Get()->WriteAndroidLog(text);
#else
  CWriteLog::Get()->WriteIOSLog(text);
#endif
}

// The module's own file as the library copy finds it.
extern "C" __attribute__((visibility("default"))) const char* ShimModulePath() {
  static const std::string path = zu::filesystem::path_utility::get_current_module_path();
  return path.c_str();
}
