// Members with fixed answers on this platform (the old log class, file versions, process starts), the library's own
// path as each library copy finds it, and the data folders.
#include "AppUtility.h"
#include "Log.h"
#include "filesystem/path_utility.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;
namespace pu = zu::filesystem::path_utility;

namespace {

// Sets (or, for null, removes) environment variables for one case and puts the old values back.
class ScopedEnv {
 public:
  // Copies each old value into a string, because the text getenv returns may be overwritten by the
  // setenv that follows.
  ScopedEnv(const std::vector<std::pair<const char*, const char*>>& values) {
    for (const auto& v : values) {
      const char* old = std::getenv(v.first);
      saved_.push_back({v.first, old != nullptr, old != nullptr ? old : ""});
      if (v.second != nullptr)
        setenv(v.first, v.second, 1);
      else
        unsetenv(v.first);
    }
  }
  // The had flag separates a variable that was unset from one that was empty, so the first is
  // removed again and not left behind as an empty text.
  ~ScopedEnv() {
    for (const auto& s : saved_) {
      if (s.had)
        setenv(s.name, s.value.c_str(), 1);
      else
        unsetenv(s.name);
    }
  }

 private:
  struct Saved {
    // Only the pointer is kept, so the name must outlive this object; the callers pass literals.
    const char* name;
    bool had;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(QuietMembers, FixedAnswersModulePathsAndDataFolders) {
  fs::path dir = fs::temp_directory_path() / fs::unique_path("quiet-%%%%%%%%");
  fs::create_directories(dir);
  // A path that must never come into being: it is given to the log as its file and to both process
  // starts as the target of touch.
  const std::string mark = (dir / "ran").string();
  std::string output = "kept";
  CLog log;

  // Answers are compared as text so that calls returning numbers, strings or nothing fit one
  // table; calls without a result return an empty string.
  struct Fixed {
    const char* what;
    std::function<std::string()> call;
    const char* answer;
  };
  const Fixed fixed[] = {
      {"CLog::Open", [&] { return std::to_string(log.Open(mark.c_str(), 1)); }, "1"},
      {"CLog::WriteLog",
       [&] {
         log.WriteLog("text"), log.WriteErrorLog("text");
         return std::string();
       },
       ""},
      {"GetFileVersion", [&] { return CAppUtil::GetFileVersion("/bin/sh"); }, ""},
      {"StartProcess", [&] { return std::to_string(CAppUtil::StartProcess("touch " + mark, 1, output)); }, "0"},
      {"StartProcess2",
       [&] {
         CAppUtil::StartProcess2("touch " + mark, 1);
         return std::string();
       },
       ""},
  };
  for (const Fixed& f : fixed) {
    EXPECT_EQ(f.call(), f.answer) << f.what;
    EXPECT_FALSE(fs::exists(mark)) << f.what << " made a file or started a program";
  }
  // StartProcess received this string as its output argument and must leave it unchanged.
  EXPECT_EQ(output, "kept");

  // Each library copy names its own file.
  for (const char* shim : {LOG_SHIM_KELVORO, LOG_SHIM_VESTREL}) {
    // Both modules export the same function name, so it is looked up through each module's own
    // handle. The path found must be the file just opened, not the test program or the other
    // module.
    void* module = dlopen(shim, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto path = reinterpret_cast<const char* (*)()>(dlsym(module, "ShimModulePath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(std::string(path()), shim);
  }
  std::string self = pu::get_current_module_path();
  EXPECT_FALSE(self.empty());
  EXPECT_EQ(pu::get_current_module_dir(), pu::get_path_dir(self.c_str()));

  // A null field means the variable is removed for that case, which differs from setting it to an
  // empty text.
  struct Folders {
    const char* dataHome;
    const char* home;
    const char* dataDirs;
    const char* user;
    const char* common;
  };
  // The user folder comes from XDG_DATA_HOME if that is absolute, otherwise from an absolute HOME
  // with .local/share, otherwise it is empty. The common folder is the first absolute entry of
  // XDG_DATA_DIRS, with /usr/local/share as the fallback: "relative:/usr/share/" gives
  // "/usr/share/". Results that are not empty end in exactly one slash.
  const Folders folders[] = {
      {"/x/data", "/home/u", "/opt/share:/usr/share", "/x/data/", "/opt/share/"},
      {nullptr, "/home/u/", nullptr, "/home/u/.local/share/", "/usr/local/share/"},
      {"relative", "/h", "relative:/usr/share/", "/h/.local/share/", "/usr/share/"},
      {"", nullptr, "", "", "/usr/local/share/"},
      {nullptr, "relative", "::", "", "/usr/local/share/"},
  };
  for (const Folders& f : folders) {
    // Lives for one round of the loop, so the old values are back before the next case sets its
    // own.
    ScopedEnv env({{"XDG_DATA_HOME", f.dataHome}, {"HOME", f.home}, {"XDG_DATA_DIRS", f.dataDirs}});
    EXPECT_EQ(pu::get_appdata_dir(), f.user) << (f.dataHome ? f.dataHome : "-") << " " << (f.home ? f.home : "-");
    EXPECT_EQ(pu::get_common_appdata_dir(), f.common) << (f.dataDirs ? f.dataDirs : "-");
  }
  fs::remove_all(dir);
}

}  // namespace
