// A monitor started in a network namespace of the test's own, on an empty simulated USB bus, with no adb server
// to start, and a sink that records its reports.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PrivateNetwork.h"
#include "Vestrel/TavroVestrel.h"

struct Report {
  boost::shared_ptr<ITavroDevice> device;
  Tavro_DeviceChange change;
};

class RecordingSink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reports.push_back({device, change});
    m_changed.notify_all();
    return 0;
  }
  std::vector<Report> Take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<Report> reports;
    reports.swap(m_reports);
    return reports;
  }
  // Waits up to ten seconds for that many reports in all; false when fewer came.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_changed.wait_for(guard, std::chrono::seconds(10), [&] { return m_reports.size() >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<Report> m_reports;
};

inline std::string IdOf(ITavroDevice& device) {
  std::string id;
  device.GetIdentify(id);
  return id;
}

class MonitorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterPrivateNetwork())
      GTEST_SKIP() << "no network namespace of our own";
    char pattern[] = "/tmp/monitor-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    std::filesystem::create_directories(m_root + "/bus");
    std::filesystem::create_directories(m_root + "/work");
    setenv("TAVRO_USB_SIM", (m_root + "/bus").c_str(), 1);
    setenv("HOME", m_root.c_str(), 1);
    setenv("ANDROID_ADB_SERVER_PORT", "5041", 1);
    setenv("TAVRO_EXE_PATH", "/nonexistent/a/b/c/d/e/f", 1);  // no adb server is started
    m_monitor.reset(new CTavroVestrel());
    ASSERT_EQ(m_monitor->Init(0, m_root + "/work", m_sink), 0);
  }
  void TearDown() override {
    m_monitor.reset();
    if (!m_root.empty())
      std::filesystem::remove_all(m_root);
  }

  std::string m_root;
  boost::shared_ptr<RecordingSink> m_sink{new RecordingSink()};
  std::unique_ptr<CTavroVestrel> m_monitor;
};
