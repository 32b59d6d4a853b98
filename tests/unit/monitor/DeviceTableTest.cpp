// The monitor's device table: what InterNotifyDevice makes, stores, reports and drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MonitorFixture.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/TavroVestrel.h"
#include "Vestrel/Usb/USBDevice.h"

namespace {

boost::shared_ptr<USBDevice> Record(const std::string& location, const std::string& serial) {
  boost::shared_ptr<USBDevice> record(new USBDevice());
  record->VendorID = "18D1";
  record->ProductID = "4EE7";
  record->InstanceID = location;
  record->SetSerialNumber(serial);
  return record;
}

class DeviceTableTest : public MonitorTest {
 protected:
  // Holds the monitor's mutex across the call, which InterNotifyDevice is given in the other test
  // here too. The list is taken by value so that a braced list can be passed and there is still a
  // named vector to hand on.
  void Notify(Tavro_DeviceChange change, std::vector<boost::shared_ptr<USBDevice>> records) {
    boost::mutex::scoped_lock lock(m_monitor->Mutex());
    m_monitor->InterNotifyDevice(change, records);
  }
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
  // The serial is put on the record while its device object is made, which the test without a sink
  // uses as its sign that none was made.
  EXPECT_EQ(first->GetAdbSerial(), "R58M");
  // Starts with the other platform, so that a call that wrote nothing would fail the check.
  Tavro_DevicePlatform platform = Tavro_DevicePlatform_IOS;
  attached[0].device->GetPlatform(platform);
  EXPECT_EQ(platform, Tavro_DevicePlatform_Android);

  // The same id again: a new object takes the old one's place.
  Notify(Tavro_DeviceChange_Attached, {Record("14100000", "R58M")});
  const std::vector<Report> again = m_sink->Take();
  // One report only: the object that was replaced is not reported as detached.
  ASSERT_EQ(again.size(), 1u);
  // The earlier report still holds the old object, so the new one cannot have been given the same
  // address and the comparison is sound.
  EXPECT_NE(again[0].device, attached[0].device);

  // A detach reports the stored object once and drops it; an unknown id is not reported.
  Notify(Tavro_DeviceChange_Detached, {first, Record("ABCDEF", "other")});
  const std::vector<Report> detached = m_sink->Take();
  ASSERT_EQ(detached.size(), 1u);
  EXPECT_EQ(detached[0].change, Tavro_DeviceChange_Detached);
  EXPECT_EQ(detached[0].device, again[0].device);
  Notify(Tavro_DeviceChange_Detached, {first});
  EXPECT_TRUE(m_sink->Take().empty());

  // The second device has stayed in the table through the replacement and the detaches of the
  // other.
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
    // The inner scope ends the lock and destroys the vector, whose copy of the pointer would
    // otherwise count in use_count below.
    boost::mutex::scoped_lock lock(silent.Mutex());
    std::vector<boost::shared_ptr<USBDevice>> records = {record};
    silent.InterNotifyDevice(Tavro_DeviceChange_Attached, records);
  }
  EXPECT_EQ(record->GetAdbSerial(), "") << "no device object was made for the record";
  // The one owner left is this test, so neither the table nor a device has kept the record.
  EXPECT_EQ(record.use_count(), 1);
}

}  // namespace
