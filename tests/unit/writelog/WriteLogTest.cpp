// Log writer: off until switched on, the line pattern, rolling, and one file per library copy.
#include "WriteLog.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/regex.hpp>

namespace fs = boost::filesystem;

namespace {

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p.string(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class WriteLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("wl-%%%%%%%%");
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// One process-wide writer: the steps of its life run in order in one test.
TEST_F(WriteLogTest, OffUntilSwitchedOnThenOneAppenderAndRolling) {
  CWriteLog* log = CWriteLog::Get();
  fs::path file = dir_ / "TavroVestrel.log";

  log->WriteAndroidLog("before init");
  log->InitLog(file.string().c_str(), 0);
  log->WriteAndroidLog("still off");
  EXPECT_FALSE(fs::exists(file));

  log->InitLog(file.string().c_str(), 1);
  log->WriteAndroidLog("Init begin");
  log->WriteIOSLog("ios line");
  std::string text = ReadAll(file);
  EXPECT_TRUE(
      boost::regex_match(text, boost::regex("\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d - Vestrel---Init begin\n"
                                            "\\d\\d/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d - Kelvoro---ios line\n")))
      << text;

  fs::path other = dir_ / "other.log";
  log->InitLog(other.string().c_str(), 1);
  log->InitLog(other.string().c_str(), 0);
  log->WriteAndroidLog("after second init");
  EXPECT_FALSE(fs::exists(other));
  std::string again = ReadAll(file);
  EXPECT_EQ(again.find("after second init"), again.rfind("after second init"));  // one appender: one line
  EXPECT_NE(again.find("after second init"), std::string::npos);

  std::string line(1000, 'x');
  for (int i = 0; i < 3500; ++i)
    log->WriteAndroidLog(line.c_str());
  EXPECT_TRUE(fs::exists(file.string() + ".1"));
  EXPECT_TRUE(fs::exists(file.string() + ".2"));
  EXPECT_FALSE(fs::exists(file.string() + ".3"));
  EXPECT_LE(fs::file_size(file.string() + ".1"), static_cast<uintmax_t>(CWriteLog::kMaxFileSize + 2048));
  EXPECT_GE(fs::file_size(file.string() + ".1"), static_cast<uintmax_t>(CWriteLog::kMaxFileSize));
}

// Two library copies in one process, as a host loads both device libraries.
TEST_F(WriteLogTest, TwoLibraryCopiesKeepTwoFiles) {
  void* k = dlopen(LOG_SHIM_KELVORO, RTLD_NOW | RTLD_GLOBAL);
  void* v = dlopen(LOG_SHIM_VESTREL, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(k, nullptr) << dlerror();
  ASSERT_NE(v, nullptr) << dlerror();
  using InitFn = bool (*)(const char*);
  using WriteFn = void (*)(const char*);
  auto kInit = reinterpret_cast<InitFn>(dlsym(k, "ShimInitLog"));
  auto kWrite = reinterpret_cast<WriteFn>(dlsym(k, "ShimWrite"));
  auto vInit = reinterpret_cast<InitFn>(dlsym(v, "ShimInitLog"));
  auto vWrite = reinterpret_cast<WriteFn>(dlsym(v, "ShimWrite"));
  ASSERT_TRUE(kInit && kWrite && vInit && vWrite);

  // The Kelvoro copy's folder is made; the Vestrel copy's first path lies under a file and does not open, and
  // logs nothing until a later call opens one.
  fs::path kf = dir_ / "made" / "log" / "TavroKelvoro.log";
  fs::path vf = dir_ / "TavroVestrel.log";
  std::ofstream(dir_.string() + "/file") << "x";
  EXPECT_FALSE(vInit((dir_ / "file" / "log" / "TavroVestrel.log").string().c_str()));
  vWrite("lost");
  EXPECT_TRUE(kInit(kf.string().c_str()));
  EXPECT_TRUE(vInit(vf.string().c_str()));
  kWrite("from ios");
  vWrite("from android");
  std::string kt = ReadAll(kf);
  std::string vt = ReadAll(vf);
  EXPECT_NE(kt.find("Kelvoro---from ios"), std::string::npos) << kt;
  EXPECT_EQ(kt.find("android"), std::string::npos) << kt;
  EXPECT_NE(vt.find("Vestrel---from android"), std::string::npos) << vt;
  EXPECT_EQ(vt.find("ios"), std::string::npos) << vt;
  EXPECT_EQ(vt.find("lost"), std::string::npos) << vt;
}

}  // namespace
