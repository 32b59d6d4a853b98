// The USB watcher's change callback on a simulated USB bus: replacement while devices arrive, and
// unregistering while a callback runs.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "Vestrel/Usb/MessageWindow.h"

namespace {

namespace fs = std::filesystem;

// A fresh bus folder for the test process, named before the watcher starts.
class BusFolder : public ::testing::Environment {
 public:
  // Runs before the first test, so the variable is in place when the watcher is initialised.
  // mkdtemp writes the chosen name over the X characters, which is why the pattern is a writable
  // array and not a pointer to a literal.
  void SetUp() override {
    char pattern[] = "/tmp/usbbusXXXXXX";
    s_path = mkdtemp(pattern);
    setenv("TAVRO_USB_SIM", s_path.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(s_path, ec);
  }
  static std::string s_path;
};
std::string BusFolder::s_path;
// Registered during static initialisation, after s_path above has been constructed. googletest
// takes ownership of the object, so nothing here deletes it.
const auto* const kBus = ::testing::AddGlobalTestEnvironment(new BusFolder());

// Writes the record under a dotted name without the .json ending and then renames it, so the
// finished name appears with its full content. The temporary stream closes at the end of its
// statement, before the rename. The location goes out in decimal: 0x52 is written as 82 and comes
// back as instance id "52".
void Plug(const std::string& name, int location) {
  const std::string tmp = BusFolder::s_path + "/." + name;
  std::ofstream(tmp) << "{\"vendor\":6353,\"product\":20199,\"location\":" << location << "}";
  fs::rename(tmp, BusFolder::s_path + "/" + name + ".json");
}

void Unplug(const std::string& name) { fs::remove(BusFolder::s_path + "/" + name + ".json"); }

// Polls up to 2000 times with 5 ms pauses, roughly ten seconds at least, and returns false when
// the condition never held.
template <typename Done>
bool WaitFor(Done done) {
  for (int n = 0; n < 2000; ++n) {
    if (done())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool WaitListed(size_t count) {
  return WaitFor([count] { return CMessageWindow::get_instance()->GetUSBDevices().size() == count; });
}

CMessageWindow* Watcher() {
  CMessageWindow* watcher = CMessageWindow::get_instance();
  EXPECT_TRUE(watcher->Init("test"));
  return watcher;
}

}  // namespace

TEST(MessageWindow, EveryArrivalCallsExactlyOneCallbackWhileTheCallbackIsReplaced) {
  constexpr int kArrivals = 200;
  std::atomic<int> first{0}, second{0};
  CMessageWindow* watcher = Watcher();
  // Arrivals are counted on top of the devices already listed, so the waits below compare with
  // this number plus their own.
  const size_t present = watcher->GetUSBDevices().size();

  // Replaced from another thread as fast as it goes.
  std::atomic<bool> replacing{true};
  std::thread replacer([&] {
    for (bool which = false; replacing; which = !which) {
      if (which)
        watcher->RegWindowsMsg([&] { ++first; });
      else
        watcher->RegWindowsMsg([&] { ++second; });
    }
  });
  for (int n = 0; n < kArrivals; ++n)
    Plug("dev" + std::to_string(n), 0x100 + n);
  ASSERT_TRUE(WaitListed(present + kArrivals));
  // The replacing thread has to end before the callback is cleared, or it could register another
  // one afterwards.
  replacing = false;
  replacer.join();
  watcher->RegWindowsMsg(boost::function<void()>());  // waits for a callback still running
  // Which counter an arrival lands in depends on timing; only the sum is fixed. A lost arrival
  // would make it smaller than 200, one reported twice larger.
  EXPECT_EQ(first + second, kArrivals);

  // Replaced by the running callback itself: the two take turns.
  first = second = 0;
  // Both are declared first because each lambda calls the other through a reference.
  std::function<void()> toFirst, toSecond;
  toFirst = [&] {
    watcher->RegWindowsMsg([&] {
      ++first;
      toSecond();
    });
  };
  toSecond = [&] {
    watcher->RegWindowsMsg([&] {
      ++second;
      toFirst();
    });
  };
  // Removal 1 raises first and installs the other callback, removal 2 raises second and switches
  // back, so 200 removals give 100 each. This also needs registration from inside a callback to
  // return without waiting for that callback.
  toFirst();
  for (int n = 0; n < kArrivals; ++n)
    Unplug("dev" + std::to_string(n));
  ASSERT_TRUE(WaitListed(present));
  // The device list can reach its final size before the last callback has counted, so the counters
  // get a wait of their own.
  ASSERT_TRUE(WaitFor([&] { return first + second == kArrivals; }));
  // The callbacks hold references to locals of this test and must be gone before it returns.
  watcher->RegWindowsMsg(boost::function<void()>());
  EXPECT_EQ(first, kArrivals / 2);
  EXPECT_EQ(second, kArrivals / 2);
}

TEST(MessageWindow, UnregisteringWaitsForARunningCallbackUnlessCalledFromOne) {
  CMessageWindow* watcher = Watcher();
  std::atomic<bool> started{false}, finished{false};
  watcher->RegWindowsMsg([&] {
    started = true;
    // The long sleep keeps the callback running while the test thread unregisters it; finished can
    // then be true right afterwards only if that call waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    finished = true;
  });
  Plug("slow", 0x51);
  while (!started)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  watcher->RegWindowsMsg(boost::function<void()>());
  EXPECT_TRUE(finished);

  std::atomic<int> calls{0};
  watcher->RegWindowsMsg([&] {
    ++calls;
    CMessageWindow::get_instance()->RegWindowsMsg(boost::function<void()>());  // returns at once
  });
  Unplug("slow");
  Plug("other", 0x52);
  // Waits until both the removal and the later arrival are in the list. An arrival that still
  // reached the cleared callback would raise calls above 1.
  ASSERT_TRUE(WaitFor([] {
    const auto listed = CMessageWindow::get_instance()->GetUSBDevices();
    return listed.size() == 1 && listed[0]->InstanceID == "52";
  }));
  EXPECT_EQ(calls, 1);  // the removal's callback unregistered itself
  Unplug("other");
  ASSERT_TRUE(WaitListed(0));
}
