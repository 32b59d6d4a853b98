// The module object's edition constants and local port counter.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Vestrel/VestrelModule.h"

// Checks that Init picks one of two sets of package names and ports from the edition number, and
// that local ports are handed out in sequence. An edition set before the first Init decides the
// set: 1 selects one, and the tested values 0, 2 and -1 select the other. Later Init calls keep
// both the constants and the running port counter. The second test repeats this with eight threads
// sharing one module.
TEST(VestrelModule, EditionOneIsTheSecondEditionAndAnyOtherTheFirst) {
  const struct {
    int edition;
    const char *package, *activity;
    int second, http, command, firstLocal, localHttp;
  } cases[] = {
      {1, "com.zentrova.pelmora", "com.zentrova.pelmora.activity.ConnectPCActivity", 22379, 22383, 22381, 21300, 12200},
      {0, "com.zentrova.orlinde", "com.zentrova.orlinde.activity.MainActivity", 22279, 22283, 22281, 22300, 12100},
      {2, "com.zentrova.orlinde", "com.zentrova.orlinde.activity.MainActivity", 22279, 22283, 22281, 22300, 12100},
      {-1, "com.zentrova.orlinde", "com.zentrova.orlinde.activity.MainActivity", 22279, 22283, 22281, 22300, 12100},
  };
  for (const auto& c : cases) {
    // A fresh module for each case, because the first Init settles the edition for the life of the
    // object.
    CVestrelModule module;
    EXPECT_FALSE(module.IsInit());
    module.m_nEdition = c.edition;
    module.Init();
    EXPECT_TRUE(module.IsInit());
    EXPECT_EQ(module.m_strPackage, c.package) << c.edition;
    EXPECT_EQ(module.m_strActivity, c.activity) << c.edition;
    EXPECT_EQ(module.m_nPhoneSecondPort, c.second) << c.edition;
    EXPECT_EQ(module.m_nPhoneHttpPort, c.http) << c.edition;
    EXPECT_EQ(module.m_nPhoneCommandPort, c.command) << c.edition;
    EXPECT_EQ(module.m_nLocalHttpPort, c.localHttp) << c.edition;
    // The first call returns the start value itself and later ones count up, so edition 1 gives
    // 21300, then 21301.
    EXPECT_EQ(module.GetNextLocalPort(), c.firstLocal) << c.edition;
    EXPECT_EQ(module.GetNextLocalPort(), c.firstLocal + 1) << c.edition;

    module.m_nEdition = c.edition == 1 ? 0 : 1;  // a later edition changes nothing
    module.Init();
    EXPECT_EQ(module.m_strPackage, c.package) << c.edition;
    EXPECT_EQ(module.m_nPhoneHttpPort, c.http) << c.edition;
    // The counter goes on at the third port, which shows that the repeated Init did not reset it.
    EXPECT_EQ(module.GetNextLocalPort(), c.firstLocal + 2) << c.edition;
  }
}

TEST(VestrelModule, ConcurrentCallersGetDistinctConsecutivePortsAndOneSetOfConstants) {
  CVestrelModule module;
  module.m_nEdition = 1;
  constexpr int kThreads = 8;
  constexpr int kPorts = 500;
  // Sized before the threads start, so each thread writes only its own element and the vectors
  // never reallocate under another thread.
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::string> packages(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop changes t while earlier threads may still be
    // running.
    threads.emplace_back([&, t] {
      module.Init();
      packages[t] = module.m_strPackage;  // filled once Init returns
      for (int n = 0; n < kPorts; ++n)
        got[t].push_back(module.GetNextLocalPort());
    });
  }
  for (auto& thread : threads)
    thread.join();
  std::vector<int> all;
  for (const auto& ports : got)
    all.insert(all.end(), ports.begin(), ports.end());
  std::sort(all.begin(), all.end());
  // Eight threads with 500 ports each make 4000 values. Once sorted they must run from 21300 to
  // 25299 without a step missing: a port given twice or skipped would shift the values after it.
  ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kPorts));
  for (size_t n = 0; n < all.size(); ++n)
    EXPECT_EQ(all[n], 21300 + static_cast<int>(n));
  for (const auto& package : packages)
    EXPECT_EQ(package, "com.zentrova.pelmora");
}
