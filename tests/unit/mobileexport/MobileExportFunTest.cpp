// Entry-point table: one instance, every entry filled by Init, the device model and screen tables.
#include "Kelvoro/MobileExportFun.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

// Eight threads race for the first call. Each writes its own slot, so no lock is needed, and a set
// of the eight pointers must shrink to one.
TEST(MobileExportFun, ConcurrentFirstCallsShareOneInstance) {
  std::vector<CMobileExportFun*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = CMobileExportFun::get_instance(); });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(std::set<CMobileExportFun*>(seen.begin(), seen.end()).size(), 1u);
}

TEST(MobileExportFun, InitFillsEveryEntryWithoutiTunes) {
  // A table of its own, not the shared instance, which another test may already have filled.
  CMobileExportFun table;
  int empty = 0, total = 0;
// Counts entries and null entries. The list macro takes three handlers, and passing this one for
// each puts all entries into the same totals.
#define TAVRO_COUNT(name) \
  ++total;                \
  if (!table.name)        \
    ++empty;
  TAVRO_MOBILE_EXPORT_ENTRIES(TAVRO_COUNT, TAVRO_COUNT, TAVRO_COUNT)
  EXPECT_EQ(empty, total);
  EXPECT_TRUE(table.Init());
  empty = 0;
  total = 0;
  TAVRO_MOBILE_EXPORT_ENTRIES(TAVRO_COUNT, TAVRO_COUNT, TAVRO_COUNT)
#undef TAVRO_COUNT
  EXPECT_EQ(empty, 0);
  // A lower bound, so new entries do not break the test but lost ones do.
  EXPECT_GE(total, 93);
  EXPECT_EQ(table.m_striTunesVersion, "");
  EXPECT_EQ(table.kCFBooleanTrue, kCFBooleanTrue);
  EXPECT_EQ(table.kCFTypeArrayCallBacks, &kCFTypeArrayCallBacks);
  EXPECT_TRUE(table.Init());  // a second Init stores the same entries
  EXPECT_EQ(table.AMDeviceConnect, &AMDeviceConnect);
}

TEST(MobileExportFun, DeviceTablesLookUpExactProductTypes) {
  CMobileExportFun* table = CMobileExportFun::get_instance();
  EXPECT_EQ(table->m_mapDeviceName.size(), 51u);
  EXPECT_EQ(table->m_mapResolution.size(), 51u);
  // Equal sizes together with this check mean that both tables have exactly the same keys.
  for (auto& entry : table->m_mapDeviceName)
    EXPECT_EQ(table->m_mapResolution.count(entry.first), 1u) << entry.first;

  struct Row {
    const char* type;
    const char* name;
    const char* resolution;
  };
  const Row known[] = {{"iPhone9,3", "iPhone 7", "750x1334"}, {"iPhone10,6", "iPhone X", "1125x2436"},
                       {"iPad2,5", "iPad mini", "1024x768"},  {"iPhone7,1", "iPhone 6 Plus", "1080x1920"},
                       {"iPod5,1", "iPod 5", "640x1136"},     {"iPad5,4", "iPad Air 2", "2048x1536"}};
  for (const Row& row : known) {
    EXPECT_EQ(table->m_mapDeviceName.at(row.type), row.name);
    EXPECT_EQ(table->m_mapResolution.at(row.type), row.resolution);
  }
  // Wrong case, a trailing space, a type not in the tables, a bare prefix and the empty string
  // must all miss: keys match whole and exactly.
  for (const char* unknown : {"iphone9,3", "iPhone9,3 ", "iPhone11,2", "iPad", ""}) {
    EXPECT_EQ(table->m_mapDeviceName.count(unknown), 0u) << unknown;
    EXPECT_EQ(table->m_mapResolution.count(unknown), 0u) << unknown;
  }
}
