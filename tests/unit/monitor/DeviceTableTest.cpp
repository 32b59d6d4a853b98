// The monitor's device table: what InterNotifyDevice makes, stores, reports and drops. The monitor runs in a
// network namespace of the test's own, on an empty simulated USB bus, with no adb server to start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "PrivateNetwork.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/TavroVestrel.h"
#include "Vestrel/Usb/USBDevice.h"

namespace {

namespace fs = std::filesystem;

struct Report {
  boost::shared_ptr<ITavroDevice> device;
  Tavro_DeviceChange change;
};

class RecordingSink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_reports.push_back({device, change});
    return 0;
  }
  std::vector<Report> Take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    std::vector<Report> reports;
    reports.swap(m_reports);
    return reports;
  }

 private:
  std::mutex m_mutex;
  std::vector<Report> m_reports;
};

boost::shared_ptr<USBDevice> Record(const std::string& location, const std::string& serial) {
  boost::shared_ptr<USBDevice> record(new USBDevice());
  record->VendorID = "18D1";
  record->ProductID = "4EE7";
  record->InstanceID = location;
  record->SetSerialNumber(serial);
  return record;
}

std::string IdOf(ITavroDevice& device) {
  std::string id;
  device.GetIdentify(id);
  return id;
}

class DeviceTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterPrivateNetwork())
      GTEST_SKIP() << "no network namespace of our own";
    char pattern[] = "/tmp/device-table-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    fs::create_directories(m_root + "/bus");
    fs::create_directories(m_root + "/work");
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
      fs::remove_all(m_root);
  }
  void Notify(Tavro_DeviceChange change, std::vector<boost::shared_ptr<USBDevice>> records) {
    boost::mutex::scoped_lock lock(m_monitor->Mutex());
    m_monitor->InterNotifyDevice(change, records);
  }

  std::string m_root;
  boost::shared_ptr<RecordingSink> m_sink{new RecordingSink()};
  std::unique_ptr<CTavroVestrel> m_monitor;
};

TEST_F(DeviceTableTest, AttachesDetachesAndReplacements) {
  Notify(Tavro_DeviceChange_Attached, {});
  EXPECT_TRUE(m_sink->Take().empty());

  const auto first = Record("14100000", "R58M");
  const auto second = Record("1142000", "emulator-5554");
  Notify(Tavro_DeviceChange_Attached, {first, second});
  const std::vector<Report> attached = m_sink->Take();
  ASSERT_EQ(attached.size(), 2u);
  EXPECT_EQ(attached[0].change, Tavro_DeviceChange_Attached);
  EXPECT_EQ(attached[1].change, Tavro_DeviceChange_Attached);
  EXPECT_EQ(IdOf(*attached[0].device), first->GetUniqueDeviceID());
  EXPECT_EQ(IdOf(*attached[1].device), second->GetUniqueDeviceID());
  EXPECT_EQ(first->GetAdbSerial(), "R58M");
  Tavro_DevicePlatform platform = Tavro_DevicePlatform_IOS;
  attached[0].device->GetPlatform(platform);
  EXPECT_EQ(platform, Tavro_DevicePlatform_Android);

  // The same id again: a new object takes the old one's place.
  Notify(Tavro_DeviceChange_Attached, {Record("14100000", "R58M")});
  const std::vector<Report> again = m_sink->Take();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(again[0].device, attached[0].device);

  // A detach reports the stored object once and drops it; an unknown id is not reported.
  Notify(Tavro_DeviceChange_Detached, {first, Record("ABCDEF", "other")});
  const std::vector<Report> detached = m_sink->Take();
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0].change, Tavro_DeviceChange_Detached);
  EXPECT_EQ(detached[0].device, again[0].device);
  Notify(Tavro_DeviceChange_Detached, {first});
  EXPECT_TRUE(m_sink->Take().empty());

  Notify(Tavro_DeviceChange_Detached, {second});
  const std::vector<Report> last = m_sink->Take();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].device, attached[1].device);
}

TEST_F(DeviceTableTest, WithoutASinkNothingIsMade) {
  CTavroVestrel silent;
  ASSERT_EQ(silent.Init(0, m_root + "/work", boost::shared_ptr<ITavroDeviceEvent>()), 0);
  const auto record = Record("14100000", "R58M");
  {
    boost::mutex::scoped_lock lock(silent.Mutex());
    std::vector<boost::shared_ptr<USBDevice>> records = {record};
    silent.InterNotifyDevice(Tavro_DeviceChange_Attached, records);
  }
  EXPECT_EQ(record->GetAdbSerial(), "") << "no device object was made for the record";
  EXPECT_EQ(record.use_count(), 1);
}

}  // namespace
